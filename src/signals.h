// The signals that end a run early (Ctrl+C, a quit, a kill, a hang-up, a
// closed pipe, a timer, a user's signal, a CPU or file-size limit; on Windows
// the console's events too). While a
// `signal_cleanup` lives, each removes the temporaries registered with it
// before the signal ends the process as it would have; a signal the caller
// ignores or handles itself stays as the caller set it. The console text needs nothing: it leaves the process
// as it is shown.
#pragma once

#include <cstddef>
#include <filesystem>

using native_char = std::filesystem::path::value_type;

// Temporaries the handlers can remove at once: every output a run writes.
inline constexpr std::size_t signal_slots = 4;

class signal_cleanup {
public:
    // Installs the handlers, unless another cleanup lives.
    signal_cleanup();
    // Puts back the dispositions they replaced, when no other cleanup lives.
    ~signal_cleanup();
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;
};

// Room for the thread's signal mask while signals are held.
inline constexpr std::size_t signal_mask_bytes = 128;

// Holds the cleanup signals back for the few steps where files and their
// registrations must change together: a temporary made, removed, or the
// renames that commit a run's outputs. On Windows, where console events arrive
// on a thread of their own and cannot be held back, it does nothing.
class signals_held {
public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    alignas(8) unsigned char saved_[signal_mask_bytes];
};

// Registers `path` (which must outlive the registration) for removal on a
// signal and returns its slot, or signal_slots when all are taken.
std::size_t remove_on_signal(const native_char* path);

// Ends the registration of a slot: its file was removed or renamed.
void forget_on_signal(std::size_t slot);
