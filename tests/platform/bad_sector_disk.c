/* A disk image with bad sectors, for loop devices in tests: mounted with
 * FUSE, it shows one file, "disk", whose bytes are those of IMAGE except
 * that a read touching any of the given 512-byte sectors fails with EIO, as
 * a failing drive's read of a bad sector does. A write over a whole bad
 * sector makes it good again, as a drive that remaps a sector on writing.
 *
 *   bad_sector_disk IMAGE MOUNTPOINT SECTOR...
 *
 * The file is opened with direct_io, so that every read reaches here with
 * the offset and length the reader (the loop driver) asked for, never
 * widened to a page by a cache. The program returns once the mount is
 * ready and serves it in the background; `umount MOUNTPOINT` ends it.
 */
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define SECTOR 512
#define MAX_BAD 64

static int image_fd = -1;
static off_t image_size;
static uint64_t bad[MAX_BAD];
static int bad_count;

static int IsDisk(const char* path) { return strcmp(path, "/disk") == 0; }

/* The index of a bad sector in [offset, offset + size), or -1. */
static int BadIn(off_t offset, size_t size) {
    for (int i = 0; i < bad_count; ++i) {
        const uint64_t start = bad[i] * SECTOR;
        if ((uint64_t)offset < start + SECTOR && start < (uint64_t)offset + size) return i;
    }
    return -1;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0700;
        st->st_nlink = 2;
        return 0;
    }
    if (!IsDisk(path)) return -ENOENT;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = image_size;
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                   struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "disk", NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi) {
    if (!IsDisk(path)) return -ENOENT;
    fi->direct_io = 1;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)fi;
    if (!IsDisk(path)) return -ENOENT;
    if (offset >= image_size) return 0;
    if ((off_t)size > image_size - offset) size = (size_t)(image_size - offset);
    if (BadIn(offset, size) >= 0) return -EIO;
    const ssize_t n = pread(image_fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int Write(const char* path, const char* buf, size_t size, off_t offset,
                 struct fuse_file_info* fi) {
    (void)fi;
    if (!IsDisk(path)) return -ENOENT;
    if (offset >= image_size) return -ENOSPC;
    if ((off_t)size > image_size - offset) size = (size_t)(image_size - offset);
    /* A bad sector written only in part cannot be read to be merged. */
    for (int i = BadIn(offset, size); i >= 0; i = BadIn(offset, size)) {
        const uint64_t start = bad[i] * SECTOR;
        if (start < (uint64_t)offset || start + SECTOR > (uint64_t)offset + size) return -EIO;
        bad[i] = bad[--bad_count];
    }
    const ssize_t n = pwrite(image_fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int Flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    return 0;
}

static int Fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    return (datasync ? fdatasync(image_fd) : fsync(image_fd)) == 0 ? 0 : -errno;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .open = Open,
    .read = Read,
    .write = Write,
    .flush = Flush,
    .fsync = Fsync,
    .readdir = ReadDir,
};

int main(int argc, char** argv) {
    if (argc < 4 || argc - 3 > MAX_BAD) {
        fprintf(stderr, "usage: bad_sector_disk IMAGE MOUNTPOINT SECTOR... (at most %d)\n",
                MAX_BAD);
        return 2;
    }
    image_fd = open(argv[1], O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (image_fd < 0) {
        perror(argv[1]);
        return 1;
    }
    struct stat st;
    if (fstat(image_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "%s: not a regular file\n", argv[1]);
        return 1;
    }
    image_size = st.st_size;
    for (int i = 3; i < argc; ++i) {
        char* end = NULL;
        bad[bad_count++] = strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0') {
            fprintf(stderr, "bad_sector_disk: not a sector number: %s\n", argv[i]);
            return 2;
        }
    }
    /* Single-threaded (-s): the bad-sector list is not shared. Without -f
     * fuse_main returns to the caller once the mount is ready. */
    char* fuse_argv[] = {argv[0], "-s", "-o", "fsname=bad_sector_disk", argv[2], NULL};
    return fuse_main(5, fuse_argv, &kOperations, NULL);
}
