// What both platform layers share: the kinds of file in words, and whether
// two paths are one file.
#include "platform.h"

namespace nibwell_cli {

bool same_file(const FileInfo &a, const FileInfo &b) {
    return a.kind != Kind::missing && b.kind != Kind::missing && a.device == b.device &&
           a.inode == b.inode;
}

const char *kind_words(Kind kind) {
    switch (kind) {
        case Kind::missing:
            return "missing";
        case Kind::regular:
            return "a regular file";
        case Kind::directory:
            return "a directory";
        case Kind::char_device:
            return "a character device";
        case Kind::fifo:
            return "a FIFO";
        case Kind::socket:
            return "a socket";
        case Kind::block_device:
            return "a block device";
        default:
            return "not a regular file, device or FIFO";
    }
}

}  // namespace nibwell_cli
