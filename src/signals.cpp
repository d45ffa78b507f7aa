#include "signals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// The temporaries a signal must remove. Lock-free atomic pointers are among
// the few things a signal handler may read.
std::array<std::atomic<const native_char*>, signal_slots> temporaries{};
static_assert(std::atomic<const native_char*>::is_always_lock_free);

#if defined(_WIN32)

void remove_temporaries()
{
    for (auto& slot : temporaries) {
        const wchar_t* path = slot.exchange(nullptr);
        if (path != nullptr) DeleteFileW(path);
    }
}

// What the console's Ctrl+C, Ctrl+Break and close events, and the C
// runtime's SIGINT, SIGTERM and SIGBREAK, find to remove. The temporaries
// are open for deleting, so they go once the process has ended.
extern "C" void remove_and_reraise(int sig)
{
    remove_temporaries();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Each console event runs this on a thread of its own; a repeated Ctrl+C
// finds the temporaries gone, or the first event's deletion under way.
BOOL WINAPI remove_on_console_event(DWORD)
{
    remove_temporaries();
    return FALSE; // the next handler, in the end the default one, ends the process
}

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK};
using previous_action = void (*)(int);
previous_action previous[std::size(cleanup_signals)];

void install()
{
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        previous[i] = std::signal(cleanup_signals[i], remove_and_reraise);
        // A signal the caller ignores or handles itself stays as the caller set it.
        if (previous[i] != SIG_DFL && previous[i] != SIG_ERR) std::signal(cleanup_signals[i], previous[i]);
    }
    SetConsoleCtrlHandler(remove_on_console_event, TRUE);
}

void restore()
{
    SetConsoleCtrlHandler(remove_on_console_event, FALSE);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) std::signal(cleanup_signals[i], previous[i]);
}

#else

// Every signal whose default action ends the process and that a user, a
// shell, a timer or a limit may send; SIGKILL and SIGSTOP cannot be caught.
constexpr int cleanup_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
struct sigaction previous[std::size(cleanup_signals)];
bool replaced[std::size(cleanup_signals)];

// Handlers still removing temporaries.
std::atomic<int> removing{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs with every cleanup signal blocked (sa_mask), so that a second copy of
// any of them (a process group's, say) waits until the temporaries are gone.
// Then the signal's default action ends the process, once the handler
// returns and the raised copy is let through, so that the exit status shows
// the signal.
extern "C" void remove_and_reraise(int sig)
{
    removing.fetch_add(1);
    for (auto& slot : temporaries) {
        const char* path = slot.exchange(nullptr);
        if (path != nullptr) unlink(path);
    }
    removing.fetch_sub(1);
    while (removing.load() != 0) {
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

void install()
{
    struct sigaction action {};
    action.sa_handler = remove_and_reraise;
    sigemptyset(&action.sa_mask);
    for (const int sig : cleanup_signals) sigaddset(&action.sa_mask, sig);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        replaced[i] = false;
        if (sigaction(cleanup_signals[i], nullptr, &previous[i]) != 0) continue;
        // A signal the caller ignores or handles itself (a fuzzer's timer, a
        // host program's own handler) stays as the caller set it: only the
        // default action, which would end the run and leave the temporaries,
        // is replaced.
        if ((previous[i].sa_flags & SA_SIGINFO) != 0 || previous[i].sa_handler != SIG_DFL) continue;
        replaced[i] = sigaction(cleanup_signals[i], &action, nullptr) == 0;
    }
}

void restore()
{
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (replaced[i]) sigaction(cleanup_signals[i], &previous[i], nullptr);
    }
}

#endif

} // namespace

namespace {

// The handlers are installed by the first cleanup that lives and put back by
// the last, so that cleanups for several outputs nest.
int cleanups_alive = 0;

} // namespace

signal_cleanup::signal_cleanup()
{
    if (cleanups_alive++ == 0) install();
}

signal_cleanup::~signal_cleanup()
{
    if (--cleanups_alive == 0) restore();
}

#if defined(_WIN32)

signals_held::signals_held() : saved_{} {}
signals_held::~signals_held() = default;

#else

static_assert(sizeof(sigset_t) <= signal_mask_bytes);

signals_held::signals_held() : saved_{}
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) sigaddset(&set, sig);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    std::memcpy(saved_, &before, sizeof before);
}

signals_held::~signals_held()
{
    sigset_t before;
    std::memcpy(&before, saved_, sizeof before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

#endif

std::size_t remove_on_signal(const native_char* path)
{
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        const native_char* empty = nullptr;
        if (temporaries[i].compare_exchange_strong(empty, path)) return i;
    }
    return signal_slots;
}

void forget_on_signal(std::size_t slot)
{
    if (slot < temporaries.size()) temporaries[slot].store(nullptr);
}
