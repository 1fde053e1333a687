/* Preloaded into mosswick-cli by the crash tests: sees every write and
 * flush the program makes to one image file, and can end the program or
 * fail a flush at a chosen one.
 *
 *   MOSSWICK_SHIM_IMAGE          the image (its real path)
 *   MOSSWICK_SHIM_LOG            where the events are appended, one a line:
 *                                  "W OFFSET HEXBYTES"  a write to the image
 *                                  "F"                  a flush of the image
 *                                  "S PATH"             a flush of any other file
 *                                                       or folder (the journal)
 *   MOSSWICK_SHIM_END_AFTER      N: the process ends (exit status 86) right
 *                                after the N-th image event, as in a crash
 *   MOSSWICK_SHIM_FAIL_FLUSH     N: the N-th flush of the image fails (EIO)
 *                                without flushing
 *   MOSSWICK_SHIM_SHRINK         N:BYTES: right after the N-th image event,
 *                                the image is cut to BYTES, as another
 *                                program might do
 *   MOSSWICK_SHIM_FIXED_RANDOM   set: getrandom fills its buffer with the
 *                                same bytes in every run, so that runs of
 *                                one change write the same sectors (a new
 *                                GPT entry's unique GUID)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

static int events;
static int flushes;

static long EnvNumber(const char* name) {
    const char* text = getenv(name);
    return text ? strtol(text, NULL, 10) : 0;
}

static int IsImage(int fd) {
    const char* image = getenv("MOSSWICK_SHIM_IMAGE");
    if (!image) return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return 0;
    target[n] = '\0';
    return strcmp(target, image) == 0;
}

static const char* PathOf(int fd, char* buffer, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buffer, size - 1);
    buffer[n < 0 ? 0 : n] = '\0';
    return buffer;
}

/* Appended with raw system calls: the shim's own writes are no events. */
static void Log(const char* text, size_t length) {
    const char* path = getenv("MOSSWICK_SHIM_LOG");
    if (!path) return;
    const int fd =
        (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    while (length > 0) {
        const long n = syscall(SYS_write, fd, text, length);
        if (n <= 0) break;
        text += n;
        length -= (size_t)n;
    }
    syscall(SYS_close, fd);
}

static void ShrinkIfDue(void) {
    const char* shrink = getenv("MOSSWICK_SHIM_SHRINK");
    if (!shrink) return;
    char* rest = NULL;
    const long at = strtol(shrink, &rest, 10);
    if (at != events || !rest || *rest != ':') return;
    if (truncate(getenv("MOSSWICK_SHIM_IMAGE"), strtoll(rest + 1, NULL, 10)) != 0)
        perror("truncate");
}

/* After each image event. */
static void EndIfDue(void) {
    if (++events == EnvNumber("MOSSWICK_SHIM_END_AFTER")) _exit(86);
    ShrinkIfDue();
}

static void LogWrite(off_t offset, const void* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    const size_t size = 32 + 2 * length + 2;
    char* line = malloc(size);
    if (!line) return;
    int at = snprintf(line, size, "W %lld ", (long long)offset);
    const unsigned char* bytes = data;
    for (size_t i = 0; i < length; ++i) {
        line[at++] = digits[bytes[i] >> 4];
        line[at++] = digits[bytes[i] & 15];
    }
    line[at++] = '\n';
    Log(line, (size_t)at);
    free(line);
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
    static ssize_t (*real)(int, const void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    if (!IsImage(fd)) return real(fd, data, length, offset);
    const ssize_t n = real(fd, data, length, offset);
    if (n > 0) {
        LogWrite(offset, data, (size_t)n);
        EndIfDue();
    }
    return n;
}

ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset) {
    return pwrite(fd, data, length, offset);
}

ssize_t write(int fd, const void* data, size_t length) {
    static ssize_t (*real)(int, const void*, size_t);
    if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (!IsImage(fd)) return real(fd, data, length);
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    const ssize_t n = real(fd, data, length);
    if (n > 0) {
        LogWrite(offset, data, (size_t)n);
        EndIfDue();
    }
    return n;
}

static int Flush(int fd, const char* name) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
    if (!IsImage(fd)) {
        const int rc = real(fd);
        if (rc == 0) {
            char path[PATH_MAX];
            char line[PATH_MAX + 4];
            const int n = snprintf(line, sizeof line, "S %s\n", PathOf(fd, path, sizeof path));
            Log(line, (size_t)n);
        }
        return rc;
    }
    if (++flushes == EnvNumber("MOSSWICK_SHIM_FAIL_FLUSH")) {
        errno = EIO;
        return -1;
    }
    const int rc = real(fd);
    if (rc == 0) {
        Log("F\n", 2);
        EndIfDue();
    }
    return rc;
}

int fsync(int fd) { return Flush(fd, "fsync"); }
int fdatasync(int fd) { return Flush(fd, "fdatasync"); }

ssize_t getrandom(void* buffer, size_t length, unsigned flags) {
    static ssize_t (*real)(void*, size_t, unsigned);
    if (!real) real = (ssize_t(*)(void*, size_t, unsigned))dlsym(RTLD_NEXT, "getrandom");
    if (!getenv("MOSSWICK_SHIM_FIXED_RANDOM")) return real(buffer, length, flags);
    for (size_t i = 0; i < length; ++i) ((unsigned char*)buffer)[i] = (unsigned char)(0xA5 ^ i);
    return (ssize_t)length;
}
