/* A test-only library that the end-to-end tests preload into the converter,
 * beside fault_shim.c, to make allocations fail:
 *
 *   SHIM_FAIL_LARGE=<first>,<n>  fails allocations (malloc, calloc) of 64 KiB or more, from the
 *                                first-th (counting from 0) on, n of them
 *                                (0: all from there on), as a process out
 *                                of address space would.
 *   SHIM_FAIL_NTH=<n>,<file>     fails the n-th allocation of any size (malloc, calloc, realloc,
 *                                counting from 0 at the start of main's process) and that one
 *                                only, and creates <file> when it does, so that a test can fail
 *                                each allocation of a run in turn until none is left.
 *
 * Apart, since no sanitizer's allocator can be interposed this way. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The others go on to libc's allocator. */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
static atomic_int large_allocations;
static atomic_long all_allocations;

static int fail_large(size_t size)
{
    static int parsed;
    static long first = -1;
    static long count;
    if (size < 65536) return 0;
    if (!parsed) {
        const char* setting = getenv("SHIM_FAIL_LARGE");
        if (setting != NULL) {
            first = strtol(setting, NULL, 10);
            const char* comma = strchr(setting, ',');
            count = comma != NULL ? strtol(comma + 1, NULL, 10) : 0;
        }
        parsed = 1;
    }
    if (first < 0) return 0;
    const long n = atomic_fetch_add(&large_allocations, 1);
    return n >= first && (count == 0 || n < first + count);
}

/* Whether this allocation is the one SHIM_FAIL_NTH names; getenv allocates
 * nothing. */
static int fail_nth(void)
{
    const char* setting = getenv("SHIM_FAIL_NTH");
    if (setting == NULL) return 0;
    const long n = atomic_fetch_add(&all_allocations, 1);
    if (n != strtol(setting, NULL, 10)) return 0;
    const char* comma = strchr(setting, ',');
    if (comma != NULL) {
        const int fd = open(comma + 1, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) close(fd);
    }
    return 1;
}

static int fails(size_t size)
{
    return fail_nth() || fail_large(size);
}

void* malloc(size_t size)
{
    if (fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > (size_t)-1 / size) {
        errno = ENOMEM;
        return NULL;
    }
    if (fails(count * size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size)
{
    if (fails(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(old, size);
}
