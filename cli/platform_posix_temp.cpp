// The platform layer on POSIX systems: temporary outputs, their rename into
// place, and their removal when a signal ends the command.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "platform_posix_words.h"

namespace nibwell_cli {
namespace {

// Paths the signal handler removes: fixed slots of malloc'd strings, since a
// handler may neither lock nor allocate. More outputs at once than slots
// only lose the cleanup of the extra ones, never correctness.
constexpr int kSlots = 512;
std::atomic<char *> g_temps[kSlots];
mode_t g_file_mode = 0644;

int claim_slot(char *path) {
    for (int i = 0; i < kSlots; ++i) {
        char *expected = nullptr;
        if (g_temps[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

void release_slot(int slot) {
    if (slot < 0) return;
    char *p = g_temps[slot].exchange(nullptr);
    std::free(p);
}

extern "C" void on_interrupt(int sig) {
    for (int i = 0; i < kSlots; ++i) {
        char *p = g_temps[i].exchange(nullptr);
        if (p) unlink(p);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void install_interrupt_cleanup() {
    // Outputs get the permissions a plain create would give them.
    mode_t mask = umask(0);
    umask(mask);
    g_file_mode = 0666 & ~mask;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

void TempFile::discard() {
    if (handle_ != kNoHandle) close(int(handle_));
    handle_ = kNoHandle;
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
    release_slot(slot_);
    slot_ = -1;
}

bool TempFile::create(const std::string &target, std::string *cause) {
    target_ = target;
    std::string pattern = dir_of(target) + "/." + base_of(target) + ".nibwell-XXXXXX";
    char *path = strdup(pattern.c_str());
    if (!path) {
        *cause = "out of memory";
        return false;
    }
    // Registered before the file exists, so that no moment passes in which a
    // signal (on any thread) could leave it behind; until mkostemp fills the
    // name in, the handler unlinks a name that does not exist.
    slot_ = claim_slot(path);
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (slot_ >= 0) {
            release_slot(slot_);  // frees path
            slot_ = -1;
        } else {
            std::free(path);
        }
        *cause = "cannot create a file beside it: " + posix_words(err);
        return false;
    }
    handle_ = Handle(fd);
    path_ = path;
    if (slot_ < 0) std::free(path);
    return true;
}

bool TempFile::commit(bool replace, std::string *cause) {
    int fd = int(handle_);
    handle_ = kNoHandle;
    if (fchmod(fd, g_file_mode) != 0 || close(fd) != 0) {
        *cause = posix_words(errno);
        discard();
        return false;
    }
    int rc = replace
                 ? rename(path_.c_str(), target_.c_str())
                 : renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    bool linked = false;
    if (rc != 0 && !replace && errno == EINVAL) {
        // A file system without the no-replace rename: a hard link fails on
        // an existing target just the same.
        rc = link(path_.c_str(), target_.c_str());
        linked = rc == 0;
    }
    if (rc != 0) {
        *cause = errno == EEXIST ? "exists (use -f to overwrite)"
                                 : "cannot rename into place: " + posix_words(errno);
        discard();
        return false;
    }
    if (linked) unlink(path_.c_str());
    path_.clear();
    release_slot(slot_);
    slot_ = -1;
    return true;
}

}  // namespace nibwell_cli
