// Reading whole files: a read-only mapping of regular files, so a long
// input is neither copied nor zeroed first; a read loop for the rest.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nibwell_cli {

// Holds a whole input either as a mapping or as a copy. open() maps a regular file that is not
// empty; other inputs, and files whose mapping fails, go through the read loop into copy_. A
// non-null map_ tells view() and the destructor which of the two is in use, and a view is valid
// only while the object lives.
FileBytes::~FileBytes() {
    if (map_) munmap(map_, mapped_);
}

ByteView FileBytes::view() const {
    if (map_) return {static_cast<const uint8_t *>(map_), mapped_};
    return {copy_.data(), copy_.size()};
}

bool FileBytes::open(const std::string &path, std::string *cause) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            madvise(p, size_t(st.st_size), MADV_SEQUENTIAL);
            map_ = p;
            mapped_ = size_t(st.st_size);
            // A mapping stays valid after its descriptor is closed.
            close(fd);
            return true;
        }
    }
    size_t got = 0;
    for (;;) {
        // Grows only when full, to 65536, then 163840 bytes and so on. This also keeps the length
        // passed to read above 0, so a result of 0 means the end.
        if (got == copy_.size()) copy_.resize(got + (got >> 1) + 65536);
        ssize_t n = read(fd, copy_.data() + got, copy_.size() - got);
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
    // Drops the unfilled tail, which view() would otherwise count as input.
    copy_.resize(got);
    return true;
}

bool looks_like_riff(ByteView bytes) {
    return bytes.size >= 4 && std::memcmp(bytes.data, "RIFF", 4) == 0;
}

}  // namespace nibwell_cli
