/*
 * Makes a formatted file system in an image file on a loop device and drives it through mounts,
 * pulls, driver kills and checks by running the system's own tools. The constructor fills
 * `device_`, and mount() refuses to work without it. mount() and fsck() first get rid of whatever
 * an earlier mount left: the FUSE driver's process, the entry in the mount table, then the
 * kernel's claim on the device. `fusePid_` carries the driver from one call to the next, and
 * failures that go through fail() leave their reason in `lastError_`, which ok() reads.
 */
#include "CardImage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace trovix::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The tools live in the system folders, which a test's PATH may not hold.
std::filesystem::path findTool(const std::string& name) {
    // The first folder with an executable of that name wins; an empty path means that none has it,
    // which runTool() and unavailable() both test for.
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// Runs a tool with its output (both streams) in `output`; its exit code, 127 when it is not
// there, 128 + the signal that ended it.
int runTool(const std::vector<std::string>& command, std::string& output) {
    // The path is looked up here because execv does no PATH search of its own.
    const std::filesystem::path tool = findTool(command.front());
    if (tool.empty()) {
        output = command.front() + " is not installed";
        return 127;
    }
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the tool. The copies that dup2 makes on stdout and
    // stderr do not inherit the flag, so those two stay open across execv.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        output = "cannot make a pipe";
        return 127;
    }
    // `arguments` holds raw pointers into these strings, so `owned` must not change or go away
    // once they are collected. execv also wants the null pointer at the end.
    std::vector<std::string> owned(command);
    owned.front() = tool.string();
    std::vector<char*> arguments;
    for (std::string& argument : owned) {
        arguments.push_back(argument.data());
    }
    arguments.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::execv(arguments.front(), arguments.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[4096];
    // Reads to the end of the pipe before waiting for the child: a tool with more output than the
    // pipe holds would otherwise block on its write and never exit. The parent has closed its own
    // write end by now, or the end would never come.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // A failed fork gets here too. No child holds the write end then, so the loop above has
    // already ended with nothing read.
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return 127;
    }
    // A tool that exits with 1 gives 1; one ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Everything the methods run for a kind: the formatter for the constructor, the checker for
// fsck(), the mount program for mount(), then losetup and blkid. unavailable() goes by this list,
// so a tool that is newly used has to be added here for tests to skip where it is missing.
std::vector<std::string> toolsOf(CardImage::Kind kind) {
    switch (kind) {
        case CardImage::Kind::exfat:
            return {"mkfs.exfat", "fsck.exfat", "mount.exfat-fuse", "losetup", "blkid"};
        case CardImage::Kind::fat32:
            return {"mkfs.vfat", "fsck.vfat", "fusefat", "losetup", "blkid"};
        case CardImage::Kind::ext4:
            return {"mkfs.ext4", "e2fsck", "mount", "losetup", "blkid"};
    }
    return {};
}

bool usesFuse(CardImage::Kind kind) {
    return kind != CardImage::Kind::ext4;
}

// /proc/PID gone, or a zombie nobody reaped yet: either way it holds nothing open any more.
bool processGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return true;
    }
    std::string line;
    std::getline(stat, line);
    // The line reads like "41 (a) b) Z 1": the name in parentheses may itself hold spaces and
    // parentheses, so the last ')' is the one that ends it. The state letter stands two characters
    // further on.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Polls every 20 ms. The condition is tried before the clock is looked at, so it runs at least
// once even with `seconds` at 0, and once more after the last sleep.
template <typename Condition>
bool waitFor(Condition condition, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

const char* CardImage::name(Kind kind) {
    switch (kind) {
        case Kind::exfat:
            return "exfat";
        case Kind::fat32:
            return "fat32";
        case Kind::ext4:
            return "ext4";
    }
    return "?";
}

std::string CardImage::unavailable(Kind kind) {
    if (::geteuid() != 0) {
        return "a card image is mounted as root only";
    }
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) {
        return "no loop devices here (/dev/loop-control)";
    }
    if (usesFuse(kind) && ::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "no /dev/fuse here for the FUSE driver";
    }
    for (const std::string& tool : toolsOf(kind)) {
        if (findTool(tool).empty()) {
            return tool + " is not installed (scripts/install-deps installs it)";
        }
    }
    return {};
}

CardImage::CardImage(const std::filesystem::path& folder, Kind kind, std::uint64_t megabytes)
    : kind_(kind), image_(folder / "card.img"), mountPoint_(folder / "card") {
    // Each early return from here on leaves `device_` empty, so mount() refuses the card and the
    // destructor has no loop device to free.
    if (const std::string why = unavailable(kind); !why.empty()) {
        fail(why);
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(mountPoint_, error);
    { std::ofstream file(image_, std::ios::binary); }
    // resize_file does not create a file, hence the empty one made just before. The default of 256
    // gives 256 << 20 = 268435456 bytes, and the formatter then works on the image file itself,
    // before any loop device exists.
    std::filesystem::resize_file(image_, megabytes << 20, error);
    if (error) {
        fail("cannot make the image: " + error.message());
        return;
    }
    bool formatted = false;
    switch (kind) {
        case Kind::exfat:
            formatted = run({"mkfs.exfat", "-L", "CARD", image_.string()});
            break;
        case Kind::fat32:
            formatted = run({"mkfs.vfat", "-F", "32", "-n", "CARD", image_.string()});
            break;
        case Kind::ext4:
            formatted = run({"mkfs.ext4", "-q", "-F", "-m", "0", "-L", "CARD", image_.string()});
            break;
    }
    if (!formatted) {
        return;
    }
    std::string attached;
    // losetup picks a free loop device and prints its path with a line end. That has to go,
    // because the path is later opened and passed on as an argument.
    if (!run({"losetup", "-f", "--show", image_.string()}, &attached)) {
        return;
    }
    while (!attached.empty() && (attached.back() == '\n' || attached.back() == ' ')) {
        attached.pop_back();
    }
    device_ = attached;
}

// The order matters: the mount goes first, then the driver, then the loop device they both held,
// and the image last. A driver that is still alive gets a plain unmount so it can write out what
// it holds; if that fails, or the driver is dead, the mount is detached and a surviving driver
// killed.
CardImage::~CardImage() {
    if (isMounted()) {
        if (fusePid_ > 0 && !processGone(fusePid_)) {
            unmount();
        }
        detachDeadMount();
    }
    if (fusePid_ > 0 && !processGone(fusePid_)) {
        ::kill(fusePid_, SIGKILL);
        waitFor([this] { return processGone(fusePid_); }, 10);
    }
    if (!device_.empty()) {
        waitDeviceFree(10);
        run({"losetup", "-d", device_});
    }
    std::error_code error;
    std::filesystem::remove(image_, error);
}

bool CardImage::fail(std::string why) {
    lastError_ = std::move(why);
    return false;
}

// Without `exitCode`, a nonzero exit is a failure and the command with its output becomes
// `lastError_`. With it, the caller judges the code: the result is true whatever the tool
// returned, and `lastError_` stays as it was.
bool CardImage::run(const std::vector<std::string>& command, std::string* output, int* exitCode) {
    std::string text;
    const int code = runTool(command, text);
    if (output != nullptr) {
        *output = text;
    }
    if (exitCode != nullptr) {
        *exitCode = code;
        return true;
    }
    if (code != 0) {
        std::ostringstream why;
        for (const std::string& word : command) {
            why << word << ' ';
        }
        why << "exited " << code << ": " << text;
        return fail(why.str());
    }
    return true;
}

bool CardImage::isMounted() const {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        // The fifth field of a mountinfo line is the mount point. It is compared as text, so the
        // card's folder has to be given as the absolute path the kernel lists.
        fields >> id >> parent >> numbers >> root >> point;
        if (point == mountPoint_.string()) {
            return true;
        }
    }
    return false;
}

bool CardImage::detachDeadMount() {
    // Mounts can be stacked on one folder and each umount2 takes off only the top one, so this
    // goes on until the table no longer lists the folder. With nothing mounted it succeeds at
    // once.
    while (isMounted()) {
        if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
            return fail(std::string("cannot detach the old mount: ") + std::strerror(errno));
        }
    }
    return true;
}

// The kernel keeps a detached file system, and its claim on the device, for as long as
// something has a file open on it.
bool CardImage::waitDeviceFree(double seconds) {
    return waitFor(
        [this] {
            // On a block device, O_EXCL without O_CREAT makes open fail while a mounted file
            // system or another exclusive holder has it. The descriptor is closed again at once,
            // so the check does not become a claim of its own.
            const int descriptor = ::open(device_.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (descriptor < 0) {
                return false;
            }
            ::close(descriptor);
            return true;
        },
        seconds);
}

// runTool() has already waited for the command it started, so the driver that keeps serving the
// mount is another process and has to be searched for in /proc. It is told by its program name
// together with this card's mount point, which keeps the drivers of other cards out.
pid_t CardImage::findFusePid() const {
    const std::string driver = kind_ == Kind::exfat ? "mount.exfat-fuse" : "fusefat";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pidText = entry.path().filename().string();
        if (pidText.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        // The arguments in cmdline are separated by NUL bytes. Kernel threads and zombies have an
        // empty one and are passed over below.
        for (std::string argument; std::getline(file, argument, '\0');) {
            arguments.push_back(argument);
        }
        if (arguments.empty() ||
            std::filesystem::path(arguments.front()).filename().string() != driver) {
            continue;
        }
        for (const std::string& argument : arguments) {
            if (argument == mountPoint_.string()) {
                const pid_t pid = static_cast<pid_t>(std::stol(pidText));
                if (!processGone(pid)) {
                    return pid;
                }
            }
        }
    }
    return -1;
}

bool CardImage::mount(double seconds) {
    if (device_.empty()) {
        return fail("the card has no device");
    }
    // After lazyUnmount() the old driver lives on until the last open file is closed. Its pid is
    // given up only once it is gone, so a call that timed out here can simply be repeated.
    if (fusePid_ > 0 && !waitFor([this] { return processGone(fusePid_); }, seconds)) {
        return fail("the old FUSE driver did not end: something still has a file open on it");
    }
    fusePid_ = -1;
    if (!detachDeadMount()) {
        return false;
    }
    if (!waitDeviceFree(seconds)) {
        return fail("the device is still held by the old mount: a file is still open on it");
    }
    // Drops the reason of an earlier failure, so that ok() speaks for this mount from here on.
    lastError_.clear();
    switch (kind_) {
        case Kind::exfat:
            if (!run({"mount.exfat-fuse", device_, mountPoint_.string()})) {
                return false;
            }
            break;
        case Kind::fat32:
            // fusefat mounts read-only unless told rw+.
            if (!run({"fusefat", "-o", "rw+", device_, mountPoint_.string()})) {
                return false;
            }
            break;
        case Kind::ext4:
            if (!run({"mount", "-o", "errors=remount-ro", device_, mountPoint_.string()})) {
                return false;
            }
            break;
    }
    if (usesFuse(kind_)) {
        // The driver may show up in /proc a little after its command has returned, so the search
        // is repeated for up to 5 seconds. The condition itself stores the pid it finds.
        waitFor([this] { return (fusePid_ = findFusePid()) > 0; }, 5);
        if (fusePid_ <= 0) {
            return fail("the FUSE driver's process was not found");
        }
    }
    return isMounted() || fail("mounted, yet not in the mount table");
}

bool CardImage::unmount() {
    if (!isMounted()) {
        return true;
    }
    // Without MNT_DETACH the kernel refuses with EBUSY while a file on the card is open; the card
    // then stays mounted and `fusePid_` stays valid.
    if (::umount2(mountPoint_.c_str(), 0) != 0) {
        return fail(std::string("umount: ") + std::strerror(errno));
    }
    // The driver is a process of its own and can outlast the umount call; the unmount counts as
    // done only when it has ended.
    if (fusePid_ > 0 && !waitFor([this] { return processGone(fusePid_); }, 10)) {
        return fail("the FUSE driver did not end after the unmount");
    }
    fusePid_ = -1;
    return true;
}

// `fusePid_` is kept on purpose: mount() and the destructor still need it to wait for, or end, a
// driver that open files keep alive.
bool CardImage::lazyUnmount() {
    if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0) {
        return fail(std::string("umount -l: ") + std::strerror(errno));
    }
    return true;
}

// Only the process ends here. The dead mount stays in the mount table until mount(), fsck() or the
// destructor detaches it.
bool CardImage::killFuse() {
    if (fusePid_ <= 0) {
        return fail("no FUSE driver to kill");
    }
    ::kill(fusePid_, SIGKILL);
    if (!waitFor([this] { return processGone(fusePid_); }, 10)) {
        return fail("the FUSE driver outlived SIGKILL");
    }
    return true;
}

bool CardImage::remountReadOnly() {
    if (kind_ != Kind::ext4) {
        return fail("only the ext4 card remounts read-only");
    }
    // A plain remount,ro is refused while files are open for writing; the abort is the path
    // the kernel itself takes when the card fails under it (errors=remount-ro).
    return run({"mount", "-o", "remount,abort", mountPoint_.string()});
}

CardImage::Check CardImage::fsck(bool repair) {
    Check check;
    // A live driver is unmounted properly, so the checker sees its last writes. After killFuse()
    // this is skipped, and the card is checked just as the cut left it.
    if (fusePid_ > 0 && !processGone(fusePid_)) {
        unmount();
    }
    // When the device does not come free within 20 seconds no checker runs, and the result keeps
    // `clean` false and `exitCode` -1.
    if (!detachDeadMount() || !waitDeviceFree(20)) {
        check.output = "the card is still in use: " + lastError_;
        return check;
    }
    std::vector<std::string> command;
    switch (kind_) {
        case Kind::exfat:
            command = {"fsck.exfat", repair ? "-y" : "-n", device_};
            break;
        case Kind::fat32:
            command = {"fsck.vfat", repair ? "-a" : "-n", device_};
            break;
        case Kind::ext4:
            command = {"e2fsck", "-f", repair ? "-y" : "-n", device_};
            break;
    }
    run(command, &check.output, &check.exitCode);
    // Checkers also report a repair with a nonzero code: e2fsck exits with 1 after correcting
    // errors. So `clean` is false after a repair that worked, and a second fsck() shows whether
    // the card is in order now.
    check.clean = check.exitCode == 0;
    return check;
}

std::string CardImage::uuid() const {
    std::string text;
    // Goes to runTool() directly, since run() may set `lastError_` and this method is const. A
    // failed blkid gives an empty string and leaves ok() alone.
    const int code = runTool({"blkid", "-s", "UUID", "-o", "value", device_}, text);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return code == 0 ? text : std::string();
}

}  // namespace trovix::testing
