// Outputs by what their names are, written safely.
#include "output.h"

namespace nibwell_cli {
namespace {

// Chooses how an output is written from its name and what already stands there, then buffers the
// bytes on their way. Regular files go through a temporary that takes its final place only on
// commit, while devices, FIFOs and stdout are written directly. The first write error is kept in
// `cause_` and makes every later write fail, so callers may rely on the result of commit, which
// flushes what is still waiting.
enum class Way { temp, direct, stdout_ };

// How `name` is written, and the name of the file written (links followed).
bool decide(const std::string &name, const FileInfo *input, bool force, Way *way,
            std::string *target, bool *replace, std::string *cause) {
    *replace = false;
    if (name == "-") {
        *way = Way::stdout_;
        FileInfo out;
        if (is_terminal(standard_output())) {
            *cause = "is a terminal: redirect it to a file or a pipe";
            return false;
        }
        if (input && stat_handle(standard_output(), &out, cause) && same_file(out, *input)) {
            *cause = "is the input file; refusing to overwrite it";
            return false;
        }
        return true;
    }
    // The target is what gets examined and written, so a link to the input is recognised as the
    // input.
    if (!follow_links(name, target, cause)) return false;
    FileInfo info;
    if (!stat_path(*target, &info, cause)) return false;
    // Comes before the look at `force`, so -f cannot overwrite the file being read.
    if (input && same_file(info, *input)) {
        *cause = "is the input file; refusing to overwrite it";
        return false;
    }
    switch (info.kind) {
        case Kind::missing:
            *way = Way::temp;
            return true;
        case Kind::regular:
            if (!force) {
                *cause = "exists (use -f to overwrite)";
                return false;
            }
            *way = Way::temp;
            *replace = true;
            return true;
        case Kind::char_device:
        case Kind::fifo:
            *way = Way::direct;
            return true;
        case Kind::directory:
            *cause = "is a directory";
            return false;
        default:
            *cause = std::string("is ") + kind_words(info.kind) +
                     ": outputs are regular files, character devices or FIFOs";
            return false;
    }
}

}  // namespace

// Runs the same decision as open and drops its results, so a refusal is known before work starts
// and nothing is created.
bool Output::check(const std::string &name, const FileInfo *input, bool force, std::string *cause) {
    Way way;
    std::string target;
    bool replace;
    return decide(name, input, force, &way, &target, &replace, cause);
}

bool Output::open(const std::string &name, const FileInfo *input, bool force, std::string *cause) {
    label_ = name == "-" ? "stdout" : name;
    Way way;
    std::string target;
    // Decided afresh, because the file may have appeared or changed since check.
    if (!decide(name, input, force, &way, &target, &replace_, cause)) return false;
    if (way == Way::temp) {
        if (!temp_.create(target, cause)) return false;
        seekable_ = true;
        return true;
    }
    if (way == Way::stdout_) {
        direct_ = standard_output();
        // Stdout may already stand past its start, as when appending, so its position is kept and
        // seek offsets are counted from there.
        seekable_ = write_position(direct_, &base_);
        return true;
    }
    direct_ = open_for_writing(target, cause);
    // Only a handle opened here is closed later; stdout is left open.
    close_direct_ = direct_ != kNoHandle;
    // A device is a stream, whatever it says of seeking.
    return direct_ != kNoHandle;
}

Handle Output::handle() const {
    return temp_.handle() != kNoHandle ? temp_.handle() : direct_;
}

bool Output::flush() {
    // With nothing waiting, the answer still tells of an earlier failure.
    if (buffer_.empty()) return cause_.empty();
    bool ok =
        cause_.empty() && write_handle(handle(), buffer_.data(), int64_t(buffer_.size()), &cause_);
    // Emptied after a failure too, so the same bytes are not tried again.
    buffer_.clear();
    return ok;
}

bool Output::write(const uint8_t *data, int64_t n) {
    if (!cause_.empty()) return false;
    // A piece large enough goes alone, without a copy, after what waits.
    const bool alone = size_t(n) >= kBuffer / 2;
    // What waits must go out before a large piece, or the bytes would land out of order. A small
    // piece that would overfill the buffer also flushes first.
    if ((alone || buffer_.size() + size_t(n) > kBuffer) && !flush()) return false;
    if (alone) {
        if (!write_handle(handle(), data, n, &cause_)) return false;
    } else {
        // Room for a whole piece at once: growing by doubling would copy it
        // and touch twice its pages, most of a short file's output.
        if (buffer_.capacity() < kBuffer) buffer_.reserve(kBuffer);
        buffer_.insert(buffer_.end(), data, data + n);
    }
    at_ += n;
    // `size_` is the furthest point reached: going back to rewrite a header moves `at_` but does
    // not shrink it.
    if (at_ > size_) size_ = at_;
    return true;
}

bool Output::seek(int64_t offset) {
    // Flushes before moving, or the buffered bytes would be written at the new place.
    if (!seekable_ || !flush() || !seek_handle(handle(), base_ + offset, &cause_)) return false;
    at_ = offset;
    return true;
}

bool Output::commit(std::string *cause) {
    if (!flush()) {
        *cause = cause_;
        discard();
        return false;
    }
    // `replace_` carries the decision made in open, so an existing file is replaced only if it was
    // allowed then.
    if (temp_.handle() != kNoHandle) return temp_.commit(replace_, cause);
    bool ok = true;
    if (close_direct_) ok = close_handle(direct_, cause);
    direct_ = kNoHandle;
    close_direct_ = false;
    return ok;
}

void Output::discard() {
    buffer_.clear();
    temp_.discard();
    // The outcome is already a failure or a cancel, so an error from closing is dropped.
    if (close_direct_) close_handle(direct_, nullptr);
    direct_ = kNoHandle;
    close_direct_ = false;
}

bool is_stream_name(const std::string &name) {
    if (name == "-") return true;
    std::string target, why;
    FileInfo info;
    // A name that cannot be examined counts as no stream; opening it later reports the cause.
    if (!follow_links(name, &target, &why) || !stat_path(target, &info, &why)) return false;
    return info.kind == Kind::char_device || info.kind == Kind::fifo;
}

bool prepare_output_dir(const std::string &dir, std::string *cause) {
    FileInfo info;
    if (!stat_path(dir, &info, cause)) return false;
    if (info.kind == Kind::directory) return true;
    if (info.kind != Kind::missing) {
        *cause = "is not a directory";
        return false;
    }
    std::string why;
    if (make_directory(dir, &why)) return true;
    FileInfo parent;
    // Starts before the last character so that a trailing separator is skipped: "a/b/" gives the
    // parent "a", and "/x" gives "/".
    size_t slash = dir.find_last_of(kPathSeparators, dir.size() > 1 ? dir.size() - 2 : 0);
    std::string up = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
    if (stat_path(up, &parent, &why) && parent.kind == Kind::missing)
        *cause =
            "cannot create it: " + up + " does not exist (-o makes one folder, not its parents)";
    else
        *cause = "cannot create it: " + why;
    return false;
}

}  // namespace nibwell_cli
