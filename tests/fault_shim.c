/* A test-only library that the end-to-end tests preload into the converter
 * to bring about what a test cannot arrange from outside:
 *
 *   SHIM_RAISE_AT_TEMP=<signal>  raises the signal right after the converter
 *                                has created its temporary output file;
 *   SHIM_RAISE_AT_WRITE=<signal> raises it as the converter writes to the
 *                                temporary the fifth time: in the bitmap's
 *                                numbers;
 *   SHIM_RAISE_AGAIN=1           sends that signal to the process once more
 *                                as the temporary is unlinked, just before it
 *                                goes: a second copy arriving while the
 *                                handler runs, as a process group's signal
 *                                does;
 *   SHIM_RAISE_AT_RENAME=<signal> raises it just before the first rename of
 *                                a temporary over its output;
 *   SHIM_REWRITE_INPUT=<file>    rewrites that file in place right after the
 *                                temporary is created: its first byte again,
 *                                the same size (SHIM_REWRITE_HOW=same), the
 *                                same with its modification time put back
 *                                (=same_time), or with a byte more at its end
 *                                (=longer); or renames <file>.new over it
 *                                (=rename);
 *   SHIM_COUNT_READS=<file>      writes to that file, as the run ends, how
 *                                many read calls (read, pread) the converter
 *                                made on files it opened.
 *
 * It also turns a call to remove() on a temporary into exit status 99: the
 * converter removes its temporaries with unlink(), the one of the two that a
 * signal handler may call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The next definition of `name`, libc's in the end. POSIX lets dlsym's
 * object pointer stand for a function; ISO C wants the copy. */
#define NEXT(type, name, var)                                                                                          \
    type var;                                                                                                          \
    {                                                                                                                  \
        void* found = dlsym(RTLD_NEXT, name);                                                                          \
        memcpy(&var, &found, sizeof var);                                                                              \
    }

static const char temp_marker[] = ".bmp2vantoro-";

static int is_temp(const char* path)
{
    return path != NULL && strstr(path, temp_marker) != NULL;
}

static atomic_int temp_fd = -1;
static atomic_int temp_writes;

static int shim_signal(void)
{
    const char* at_temp = getenv("SHIM_RAISE_AT_TEMP");
    const char* at_write = getenv("SHIM_RAISE_AT_WRITE");
    return at_temp != NULL ? atoi(at_temp) : at_write != NULL ? atoi(at_write) : 0;
}

typedef int (*open_fn)(const char*, int, ...);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static void rewrite_input(void)
{
    const char* name = getenv("SHIM_REWRITE_INPUT");
    const char* how = getenv("SHIM_REWRITE_HOW");
    if (name == NULL) return;
    if (how != NULL && strcmp(how, "rename") == 0) {
        char renamed[4096];
        snprintf(renamed, sizeof renamed, "%s.new", name);
        if (rename(renamed, name) != 0) _exit(97);
        return;
    }
    NEXT(open_fn, "open", real_open)
    NEXT(pread_fn, "pread", real_pread)
    NEXT(pwrite_fn, "pwrite", real_pwrite)
    const int fd = real_open(name, O_RDWR);
    char first = 0;
    struct stat before;
    if (fd < 0 || fstat(fd, &before) != 0 || real_pread(fd, &first, 1, 0) != 1) _exit(97);
    const off_t at = how != NULL && strcmp(how, "longer") == 0 ? lseek(fd, 0, SEEK_END) : 0;
    if (real_pwrite(fd, &first, 1, at) != 1) _exit(97);
    if (how != NULL && strcmp(how, "same_time") == 0) {
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        if (futimens(fd, times) != 0) _exit(97);
    }
    close(fd);
}

static void after_open(const char* path, int fd)
{
    if (fd < 0 || !is_temp(path)) return;
    atomic_store(&temp_fd, fd);
    rewrite_input();
    const char* sig = getenv("SHIM_RAISE_AT_TEMP");
    if (sig != NULL) raise(atoi(sig));
}

typedef ssize_t (*write_fn)(int, const void*, size_t);

ssize_t write(int fd, const void* data, size_t size)
{
    const char* sig = getenv("SHIM_RAISE_AT_WRITE");
    if (sig != NULL && fd == atomic_load(&temp_fd) && atomic_fetch_add(&temp_writes, 1) == 4) raise(atoi(sig));
    NEXT(write_fn, "write", real)
    return real(fd, data, size);
}

typedef int (*rename_fn)(const char*, const char*);
static atomic_int renames;

int rename(const char* from, const char* to)
{
    const char* sig = getenv("SHIM_RAISE_AT_RENAME");
    if (sig != NULL && is_temp(from) && atomic_fetch_add(&renames, 1) == 0) raise(atoi(sig));
    NEXT(rename_fn, "rename", real)
    return real(from, to);
}

typedef int (*unlink_fn)(const char*);

int unlink(const char* path)
{
    if (is_temp(path) && getenv("SHIM_RAISE_AGAIN") != NULL && shim_signal() != 0) kill(getpid(), shim_signal());
    NEXT(unlink_fn, "unlink", real)
    return real(path);
}

static int call_open(const char* name, const char* path, int flags, va_list args)
{
    NEXT(open_fn, name, real)
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = (mode_t)va_arg(args, int);
    const int fd = real(path, flags, mode);
    after_open(path, fd);
    return fd;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = call_open("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = call_open("open64", path, flags, args);
    va_end(args);
    return fd;
}

typedef ssize_t (*read_fn)(int, void*, size_t);
static atomic_long reads;

static int counting_reads(int fd)
{
    return fd > 2 && getenv("SHIM_COUNT_READS") != NULL;
}

ssize_t read(int fd, void* to, size_t size)
{
    if (counting_reads(fd)) atomic_fetch_add(&reads, 1);
    NEXT(read_fn, "read", real)
    return real(fd, to, size);
}

ssize_t pread(int fd, void* to, size_t size, off_t offset)
{
    if (counting_reads(fd)) atomic_fetch_add(&reads, 1);
    NEXT(pread_fn, "pread", real)
    return real(fd, to, size, offset);
}

ssize_t pread64(int fd, void* to, size_t size, off_t offset)
{
    return pread(fd, to, size, offset);
}

__attribute__((destructor)) static void report_reads(void)
{
    const char* path = getenv("SHIM_COUNT_READS");
    if (path == NULL) return;
    FILE* f = fopen(path, "w");
    if (f == NULL) return;
    fprintf(f, "%ld\n", (long)atomic_load(&reads));
    fclose(f);
}

typedef int (*remove_fn)(const char*);

int remove(const char* path)
{
    if (is_temp(path)) {
        static const char message[] = "fault_shim: remove() called on a temporary\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(99);
    }
    NEXT(remove_fn, "remove", real)
    return real(path);
}
