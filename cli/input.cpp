// Reading an input in pieces, and reading a pipe's start again.
#include "input.h"

#include <cstring>

namespace nibwell_cli {

// Gives regular files and pipes one read position, at_. A regular file seeks through its handle,
// with base_ added to the offset. A pipe can go back only if keep_start was called before the
// first read: read then stores what it takes in kept_, seek moves at_ back, and the next read
// serves those bytes before the handle's. Standard input is left open here.
Input::~Input() {
    if (handle_ != kNoHandle && !stdin_) close_handle(handle_, nullptr);
}

bool Input::open(const std::string &name, std::string *cause) {
    stdin_ = name == "-";
    label_ = stdin_ ? "stdin" : name;
    if (stdin_) {
        handle_ = standard_input();
        if (is_terminal(handle_)) {
            *cause = "is a terminal: pipe the audio in, or name a file";
            return false;
        }
    } else {
        handle_ = open_for_reading(name, cause);
        if (handle_ == kNoHandle) return false;
    }
    if (!stat_handle(handle_, &info_, cause)) return false;
    if (info_.kind == Kind::directory) {
        *cause = "is a directory";
        return false;
    }
    // A file given as standard input is read from where the shell left it.
    if (stdin_ && info_.kind == Kind::regular && !current_offset(handle_, &base_)) base_ = 0;
    // Standard input may stand past the end of its file; without this length() would be negative.
    if (base_ > info_.size) base_ = info_.size;
    return true;
}

int64_t Input::read(uint8_t *buf, int64_t n) {
    if (n <= 0) return 0;
    int64_t done = 0;
    // Bytes kept from a pipe come first.
    if (at_ < int64_t(kept_.size())) {
        int64_t k = int64_t(kept_.size()) - at_;
        if (k > n) k = n;
        std::memcpy(buf, kept_.data() + at_, size_t(k));
        at_ += k;
        done = k;
        // The kept bytes have been passed for the last time, so they are freed. kept_start_ then
        // makes seek refuse to go back.
        if (!keeping_ && at_ == int64_t(kept_.size())) {
            kept_.clear();
            kept_.shrink_to_fit();
            kept_start_ = at_;
        }
        if (done == n) return done;
    }
    int64_t got = read_handle(handle_, buf + done, n - done, &cause_);
    // at_ has already moved past the kept bytes copied above, so they are returned rather than
    // lost behind a -1.
    if (got < 0) return done ? done : -1;
    // While keeping, at_ equals kept_.size() here, so a byte's index in kept_ stays its offset in
    // the pipe.
    if (keeping_) kept_.insert(kept_.end(), buf + done, buf + done + got);
    at_ += got;
    return done + got;
}

bool Input::seek(int64_t offset) {
    if (seekable()) {
        if (!seek_handle(handle_, base_ + offset, &cause_)) return false;
        at_ = offset;
        return true;
    }
    if (offset < at_) {
        // Back only over bytes still kept.
        if (offset < 0 || kept_start_ != 0 || at_ > int64_t(kept_.size())) {
            cause_ = "cannot go back in a pipe";
            return false;
        }
        at_ = offset;
        return true;
    }
    uint8_t skip[16384];
    while (at_ < offset) {
        int64_t want = offset - at_ < int64_t(sizeof skip) ? offset - at_ : int64_t(sizeof skip);
        // Skipping through read also stores the skipped bytes while keeping is on.
        int64_t got = read(skip, want);
        if (got <= 0) {
            if (got == 0) cause_ = "ends before the place sought";
            return false;
        }
    }
    return true;
}

void Input::keep_start() {
    // Only from the very start: what came before would be missing.
    if (!seekable() && at_ == 0 && kept_start_ == 0) keeping_ = true;
}

void Input::release_start() {
    keeping_ = false;
    // After a seek back some kept bytes are still to be read; read frees them once they are used
    // up.
    if (at_ >= int64_t(kept_.size())) {
        kept_start_ = at_;
        kept_.clear();
        kept_.shrink_to_fit();
    }
}

}  // namespace nibwell_cli
