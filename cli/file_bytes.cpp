// Reading whole files into memory.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nw {

bool read_file(const std::string &path, std::vector<uint8_t> *bytes, std::string *cause) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *cause = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *cause = std::strerror(errno);
        close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *cause = "is a directory";
        close(fd);
        return false;
    }
    // The size is a hint only: a file that grows or shrinks meanwhile is read
    // to its real end.
    bytes->assign(st.st_size > 0 ? size_t(st.st_size) : 0, 0);
    size_t got = 0;
    for (;;) {
        if (got == bytes->size()) bytes->resize(got + (got >> 1) + 65536);
        ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *cause = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    bytes->resize(got);
    return true;
}

bool looks_like_riff(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
}

}  // namespace nw
