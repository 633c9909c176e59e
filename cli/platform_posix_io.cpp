// The platform layer on POSIX systems: files, streams and folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "platform_posix_words.h"

namespace nibwell_cli {
namespace {

// Handle is wide enough for a Windows handle, but here it holds a descriptor, so narrowing loses
// nothing. kNoHandle becomes -1, which the system calls refuse with EBADF.
int fd_of(Handle h) {
    return int(h);
}

// Shared by stat_path and stat_handle, so a name and an open descriptor of one file get the same
// device and inode, which is what same_file compares. Only a regular file gets a size; the others
// keep -1.
void fill(const struct stat &st, FileInfo *info) {
    info->device = uint64_t(st.st_dev);
    info->inode = uint64_t(st.st_ino);
    info->size = -1;
    if (S_ISREG(st.st_mode)) {
        info->kind = Kind::regular;
        info->size = int64_t(st.st_size);
    } else if (S_ISDIR(st.st_mode)) {
        info->kind = Kind::directory;
    } else if (S_ISCHR(st.st_mode)) {
        info->kind = Kind::char_device;
    } else if (S_ISFIFO(st.st_mode)) {
        info->kind = Kind::fifo;
    } else if (S_ISSOCK(st.st_mode)) {
        info->kind = Kind::socket;
    } else if (S_ISBLK(st.st_mode)) {
        info->kind = Kind::block_device;
    } else {
        info->kind = Kind::other;
    }
}

std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/out" needs its own case, since the text before its slash is empty; "a/b/out" gives "a/b".
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string posix_words(int err) {
    switch (err) {
        case ENOSPC:
            return "no space left on device";
        case EDQUOT:
            return "disk quota exceeded";
        case EACCES:
        case EPERM:
            return "permission denied";
        case ENOENT:
            return "no such file or directory";
        case ENOTDIR:
            return "a part of the path is not a directory";
        case EISDIR:
            return "is a directory";
        case EROFS:
            return "read-only file system";
        case EIO:
            return "input/output error";
        case EPIPE:
            return "the reading end of the pipe was closed";
        case ELOOP:
            return "too many levels of symbolic links";
        case ENAMETOOLONG:
            return "file name too long";
        case EMFILE:
        case ENFILE:
            return "too many open files";
        case EFBIG:
            return "file too large for its file system";
        case ENXIO:
        case ENODEV:
            return "no such device";
        case EEXIST:
            return "exists";
        default: {
            std::string s = std::strerror(err);
            // Only the first letter changes, to match the wording above: "Invalid argument"
            // becomes "invalid argument".
            if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
            return s;
        }
    }
}

bool stat_path(const std::string &path, FileInfo *info, std::string *cause) {
    struct stat st;
    *info = FileInfo{};
    if (stat(path.c_str(), &st) == 0) {
        fill(st, info);
        return true;
    }
    // Nothing there is an answer, not a failure: info keeps the Kind::missing it was reset to. A
    // symbolic link to nothing ends here too, since stat follows links.
    if (errno == ENOENT) return true;
    *cause = posix_words(errno);
    return false;
}

bool stat_handle(Handle h, FileInfo *info, std::string *cause) {
    struct stat st;
    *info = FileInfo{};
    if (fstat(fd_of(h), &st) == 0) {
        fill(st, info);
        return true;
    }
    *cause = posix_words(errno);
    return false;
}

// Walks the chain one link at a time. A failing lstat also ends it with success, so a link to a
// file not there yet gives the name to create. With "a/b" linking to "../c", the next name is
// "a/../c"; the ".." is left for the kernel to resolve.
bool follow_links(const std::string &path, std::string *target, std::string *cause) {
    std::string at = path;
    // As many hops as the kernel itself allows.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at;
            return true;
        }
        char buf[4096];
        // readlink adds no terminator, so one byte is kept free for it.
        ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
        if (n < 0) {
            *cause = posix_words(errno);
            return false;
        }
        buf[n] = 0;
        // A relative link is relative to the folder it sits in.
        at = buf[0] == '/' ? std::string(buf) : dir_of(at) + "/" + buf;
    }
    *cause = posix_words(ELOOP);
    return false;
}

bool make_directory(const std::string &path, std::string *cause) {
    // The umask narrows the mode: 022 leaves 0755. A folder already there fails with "exists".
    if (mkdir(path.c_str(), 0777) == 0) return true;
    *cause = posix_words(errno);
    return false;
}

Handle standard_input() {
    return 0;
}

Handle standard_output() {
    return 1;
}

bool is_terminal(Handle h) {
    return isatty(fd_of(h)) == 1;
}

bool stderr_is_terminal() {
    return isatty(2) == 1;
}

Handle open_for_reading(const std::string &path, std::string *cause) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) *cause = posix_words(errno);
    return fd < 0 ? kNoHandle : Handle(fd);
}

Handle open_for_writing(const std::string &path, std::string *cause) {
    // O_NOCTTY keeps a terminal named as the output from becoming the controlling terminal.
    // Opening a FIFO waits here until a reader opens it.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) *cause = posix_words(errno);
    return fd < 0 ? kNoHandle : Handle(fd);
}

bool close_handle(Handle h, std::string *cause) {
    // A failed close can be the first report of a lost write, so the result matters. Unlike the
    // other calls here, this one accepts a null cause.
    if (close(fd_of(h)) == 0) return true;
    if (cause) *cause = posix_words(errno);
    return false;
}

int64_t read_handle(Handle h, uint8_t *buf, int64_t n, std::string *cause) {
    for (;;) {
        // One call asks for at most 1 GiB and may return less than asked, so a short count is not
        // the end; only 0 is.
        ssize_t got = read(fd_of(h), buf, size_t(n > (1 << 30) ? (1 << 30) : n));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        *cause = posix_words(errno);
        return -1;
    }
}

// Repeats until all is written: 3 GiB takes at least three calls. After a failure, earlier pieces
// may already have been written.
bool write_handle(Handle h, const uint8_t *buf, int64_t n, std::string *cause) {
    while (n > 0) {
        ssize_t put = write(fd_of(h), buf, size_t(n > (1 << 30) ? (1 << 30) : n));
        // An interrupted call wrote nothing, so the same piece is tried again. errno means
        // something only when put is negative.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of nothing on a regular file means it is full.
            *cause = posix_words(put < 0 ? errno : ENOSPC);
            return false;
        }
        buf += put;
        n -= put;
    }
    return true;
}

bool write_position(Handle h, int64_t *offset) {
    struct stat st;
    int flags = fcntl(fd_of(h), F_GETFL);
    // With O_APPEND each write goes to the end of the file, whatever the current offset says, so
    // no position is given.
    if (fstat(fd_of(h), &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND))
        return false;
    off_t at = lseek(fd_of(h), 0, SEEK_CUR);
    if (at < 0) return false;
    *offset = int64_t(at);
    return true;
}

bool current_offset(Handle h, int64_t *offset) {
    // Moving by zero only reads the offset; a pipe or socket fails here. Unlike write_position,
    // appending files are accepted.
    off_t at = lseek(fd_of(h), 0, SEEK_CUR);
    if (at < 0) return false;
    *offset = int64_t(at);
    return true;
}

bool seek_handle(Handle h, int64_t offset, std::string *cause) {
    // An offset past the end is accepted, and the file grows only when something is written there.
    if (lseek(fd_of(h), off_t(offset), SEEK_SET) >= 0) return true;
    *cause = posix_words(errno);
    return false;
}

}  // namespace nibwell_cli
