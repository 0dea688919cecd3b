// A FUSE layer over one folder that passes every call through, with two things a slow memory
// card does: each write may wait (a fixed delay, and a longer pause every so many bytes, as a
// card's garbage collection does), and every write's offset and length may be listed. The
// delays are read from a control file the bench rewrites while the layer runs:
//   "<microseconds per write> <pause milliseconds> <pause every MiB>"
// The list of writes goes to the file given by SLOWFS_TRACE, one "offset length" a line.
//   slowfs BACKING_FOLDER CONTROL_FILE MOUNT_POINT [fuse options]
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char backing[4096];
static char control[4096];
static FILE* trace;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static long long writtenSincePause;

static void full(char* out, const char* path) {
    snprintf(out, 4096, "%s%s", backing, path);
}

static void readControl(long* perWriteUs, long* pauseMs, long* everyMib) {
    *perWriteUs = *pauseMs = *everyMib = 0;
    FILE* f = fopen(control, "r");
    if (f) {
        if (fscanf(f, "%ld %ld %ld", perWriteUs, pauseMs, everyMib) < 0) {
            *perWriteUs = 0;
        }
        fclose(f);
    }
}

static void sleepUs(long us) {
    if (us <= 0) {
        return;
    }
    struct timespec t = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, NULL);
}

static int sGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    (void)fi;
    char p[4096];
    full(p, path);
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int sReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t off,
                    struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)off, (void)fi, (void)flags;
    char p[4096];
    full(p, path);
    DIR* d = opendir(p);
    if (!d) {
        return -errno;
    }
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        fill(buf, e->d_name, NULL, 0, 0);
    }
    closedir(d);
    return 0;
}

static int sOpen(const char* path, struct fuse_file_info* fi) {
    char p[4096];
    full(p, path);
    int fd = open(p, fi->flags & ~O_CREAT);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = (uint64_t)fd;
    return 0;
}

static int sRead(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    ssize_t n = pread((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int sWrite(const char* path, const char* buf, size_t size, off_t off,
                  struct fuse_file_info* fi) {
    (void)path;
    long perWriteUs, pauseMs, everyMib;
    readControl(&perWriteUs, &pauseMs, &everyMib);
    int pause = 0;
    pthread_mutex_lock(&lock);
    if (trace) {
        fprintf(trace, "%lld %zu\n", (long long)off, size);
    }
    writtenSincePause += (long long)size;
    if (everyMib > 0 && writtenSincePause >= everyMib * 1048576LL) {
        writtenSincePause = 0;
        pause = 1;
    }
    pthread_mutex_unlock(&lock);
    sleepUs(perWriteUs + (pause ? pauseMs * 1000 : 0));
    ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n < 0 ? -errno : (int)n;
}

static int sFsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    return (datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh)) == 0 ? 0 : -errno;
}

static int sRelease(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    pthread_mutex_lock(&lock);
    if (trace) {
        fflush(trace);
    }
    pthread_mutex_unlock(&lock);
    return 0;
}

static int sFlush(const char* path, struct fuse_file_info* fi) {
    (void)path, (void)fi;
    pthread_mutex_lock(&lock);
    if (trace) {
        fflush(trace);
    }
    pthread_mutex_unlock(&lock);
    return 0;
}

static int sTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (fi) {
        return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
    }
    char p[4096];
    full(p, path);
    return truncate(p, size) == 0 ? 0 : -errno;
}

static const struct fuse_operations ops = {
    .getattr = sGetattr,
    .readdir = sReaddir,
    .open = sOpen,
    .read = sRead,
    .write = sWrite,
    .fsync = sFsync,
    .flush = sFlush,
    .release = sRelease,
    .truncate = sTruncate,
};

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: slowfs BACKING_FOLDER CONTROL_FILE MOUNT_POINT [fuse options]\n");
        return 2;
    }
    if (!realpath(argv[1], backing) || !realpath(argv[2], control)) {
        perror("slowfs");
        return 2;
    }
    const char* tracePath = getenv("SLOWFS_TRACE");
    if (tracePath && *tracePath) {
        trace = fopen(tracePath, "w");
        if (trace) {
            setvbuf(trace, NULL, _IOLBF, 0);
        }
    }
    char* args[64];
    int n = 0;
    args[n++] = argv[0];
    for (int i = 3; i < argc && n < 60; ++i) {
        args[n++] = argv[i];
    }
    return fuse_main(n, args, &ops, NULL);
}
