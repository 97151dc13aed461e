/* Test helper, loaded with LD_PRELOAD into a program under test: makes the system's file
 * calls fail as a full disk or a dying drive would, on the files whose path holds
 * ZR_FAULT_PATH (every regular file but the standard streams when it is unset).
 *   ZR_FAULT_WRITE=ENOSPC[:N]  write/pwrite succeed for N bytes in all (default 0), then a
 *                              short write, then the error
 *   ZR_FAULT_FSYNC=EIO         fsync/fdatasync fail
 *   ZR_FAULT_CREATE=EACCES     creating a file (O_CREAT | O_EXCL, O_TMPFILE) fails, as in a
 *                              directory that takes no new files
 * Error names: ENOSPC, EIO, EFBIG, EACCES, EPIPE. */
#define _GNU_SOURCE
/* dlsym hands out functions as object pointers; POSIX makes that work. */
#pragma GCC diagnostic ignored "-Wpedantic"
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int errorNamed(const char* name) {
    static const struct {
        const char* name;
        int value;
    } known[] = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO}, {"EFBIG", EFBIG}, {"EACCES", EACCES}, {"EPIPE", EPIPE}};
    for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i)
        if (strncmp(name, known[i].name, strlen(known[i].name)) == 0)
            return known[i].value;
    return EIO;
}

static int concerns(int fd) {
    if (fd <= 2)
        return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const char* wanted = getenv("ZR_FAULT_PATH");
    if (!wanted || !*wanted)
        return 1;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return 0;
    path[n] = '\0';
    return strstr(path, wanted) != NULL;
}

/* The bytes that may be written in all; -1: no limit. */
static long long allowance(void) {
    const char* setting = getenv("ZR_FAULT_WRITE");
    const char* colon = setting ? strchr(setting, ':') : NULL;
    return !setting || !*setting ? -1 : colon ? atoll(colon + 1) : 0;
}

static long long spent = 0;

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* What of count may go out to fd now: all of it on a file not watched, the rest of the
 * allowance on one that is, and -1 with errno set when the allowance is gone. */
static long long permitted(int fd, size_t count) {
    const long long total = allowance();
    if (total < 0 || count == 0 || !concerns(fd))
        return (long long)count;
    const long long left = total - spent;
    if (left <= 0) {
        errno = errorNamed(getenv("ZR_FAULT_WRITE"));
        return -1;
    }
    return left < (long long)count ? left : (long long)count;
}

ssize_t write(int fd, const void* buf, size_t count) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = NEXT(write);
    const long long n = permitted(fd, count);
    if (n < 0)
        return -1;
    const ssize_t done = real(fd, buf, (size_t)n);
    if (done > 0 && allowance() >= 0 && concerns(fd))
        spent += done;
    return done;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real)
        real = NEXT(pwrite);
    const long long n = permitted(fd, count);
    if (n < 0)
        return -1;
    const ssize_t done = real(fd, buf, (size_t)n, offset);
    if (done > 0 && allowance() >= 0 && concerns(fd))
        spent += done;
    return done;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    return pwrite(fd, buf, count, offset);
}

static int fsyncFails(int fd) {
    const char* setting = getenv("ZR_FAULT_FSYNC");
    if (setting && concerns(fd)) {
        errno = errorNamed(setting);
        return 1;
    }
    return 0;
}

int fsync(int fd) {
    static int (*real)(int);
    if (!real)
        real = NEXT(fsync);
    return fsyncFails(fd) ? -1 : real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real)
        real = NEXT(fdatasync);
    return fsyncFails(fd) ? -1 : real(fd);
}

static int createFails(int flags) {
    const char* setting = getenv("ZR_FAULT_CREATE");
    if (setting && (((flags & O_CREAT) && (flags & O_EXCL)) || (flags & O_TMPFILE) == O_TMPFILE)) {
        errno = errorNamed(setting);
        return 1;
    }
    return 0;
}

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real)
        real = NEXT(open);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return createFails(flags) ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real)
        real = NEXT(open64);
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return createFails(flags) ? -1 : real(path, flags, mode);
}
