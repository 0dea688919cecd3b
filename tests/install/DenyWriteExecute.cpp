// Runs a program the way the service's MemoryDenyWriteExecute=yes does: no memory can be made
// writable and executable at once, nor executable after it was written (the kernel's
// PR_SET_MDWE, which newer systemd uses for that setting; kept across fork and exec).
// Exit 77: this kernel cannot (before Linux 6.3).
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: deny-write-execute PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0) {
        std::fprintf(stderr, "deny-write-execute: PR_SET_MDWE: %s\n", std::strerror(errno));
        return errno == EINVAL ? 77 : 1;
    }
    // Enforced, or the run below would prove nothing.
    void* page =
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        std::fprintf(stderr, "deny-write-execute: writable, executable memory is still given\n");
        return 1;
    }
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "deny-write-execute: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
