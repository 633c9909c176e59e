// Temporary outputs, their rename into place, and their removal on a signal.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool output_allowed(const std::string &target, const std::string &input, bool force,
                    std::string *cause) {
    struct stat out_st, in_st;
    if (stat(target.c_str(), &out_st) != 0) return true;
    if (!input.empty() && stat(input.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino) {
        *cause = "is the input file; refusing to overwrite it";
        return false;
    }
    if (S_ISDIR(out_st.st_mode)) {
        *cause = "is a directory";
        return false;
    }
    if (!force) {
        *cause = "exists (use -f to overwrite)";
        return false;
    }
    return true;
}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    release_slot(slot_);
    slot_ = -1;
}

bool OutputFile::open(const std::string &target, std::string *cause) {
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
    fd_ = mkostemp(path, O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        if (slot_ >= 0) {
            release_slot(slot_);  // frees path
            slot_ = -1;
        } else {
            std::free(path);
        }
        *cause = std::string("cannot create a file beside it: ") + std::strerror(err);
        return false;
    }
    temp_ = path;
    if (slot_ < 0) std::free(path);
    return true;
}

bool OutputFile::write_all(const uint8_t *data, int64_t size, std::string *cause) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size_t(size > (1 << 30) ? (1 << 30) : size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *cause = std::string("write failed: ") + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool OutputFile::commit(bool force, std::string *cause) {
    if (fchmod(fd_, g_file_mode) != 0 || close(fd_) != 0) {
        fd_ = -1;
        *cause = std::string("write failed: ") + std::strerror(errno);
        discard();
        return false;
    }
    fd_ = -1;
    int rc = force
                 ? rename(temp_.c_str(), target_.c_str())
                 : renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    bool linked = false;
    if (rc != 0 && !force && errno == EINVAL) {
        // A file system without the no-replace rename: a hard link fails on
        // an existing target just the same.
        rc = link(temp_.c_str(), target_.c_str());
        linked = rc == 0;
    }
    if (rc != 0) {
        *cause = errno == EEXIST ? "exists (use -f to overwrite)"
                                 : std::string("cannot rename into place: ") + std::strerror(errno);
        discard();
        return false;
    }
    if (linked) unlink(temp_.c_str());
    temp_.clear();
    release_slot(slot_);
    slot_ = -1;
    return true;
}

}  // namespace nibwell_cli
