// The operating system as the command sees it: files and standard streams,
// folders, temporary outputs renamed into place and removed on a signal.
// Every call into the system goes through here; each system has its own
// implementation (platform_posix_*.cpp), and the commands stay the same.
#pragma once

#include <cstdint>
#include <string>

namespace nibwell_cli {

// What ends a folder's name in a path: '/', and on Windows '\\' as well.
#ifdef _WIN32
constexpr char kPathSeparators[] = "/\\";
#else
constexpr char kPathSeparators[] = "/";
#endif

// An open file, pipe or device: a descriptor, or a Windows handle.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

enum class Kind { missing, regular, directory, char_device, fifo, socket, block_device, other };

struct FileInfo {
    Kind kind = Kind::missing;
    uint64_t device = 0, inode = 0;  // together they tell one file under two names
    int64_t size = -1;               // regular files: bytes
};

bool same_file(const FileInfo &a, const FileInfo &b);

// "a socket", "a character device", ...: for messages.
const char *kind_words(Kind kind);

// What `path` names, symbolic links followed; Kind::missing (and true) when
// nothing is there. False with *cause for a name that cannot be looked at.
bool stat_path(const std::string &path, FileInfo *info, std::string *cause);
bool stat_handle(Handle h, FileInfo *info, std::string *cause);

// The name a chain of symbolic links ends at (which may not exist yet), or
// `path` itself when it is not a link. False with *cause for a loop.
bool follow_links(const std::string &path, std::string *target, std::string *cause);

// Creates one folder (its parent must exist).
bool make_directory(const std::string &path, std::string *cause);

// The standard streams, in binary mode.
Handle standard_input();
Handle standard_output();
bool is_terminal(Handle h);
bool stderr_is_terminal();

Handle open_for_reading(const std::string &path, std::string *cause);
// An existing device or FIFO, written as it is: not created, not truncated.
Handle open_for_writing(const std::string &path, std::string *cause);
bool close_handle(Handle h, std::string *cause);

// Up to n bytes: how many were read, 0 at the end, -1 with *cause.
int64_t read_handle(Handle h, uint8_t *buf, int64_t n, std::string *cause);
// All n bytes, or false with *cause ("no space left on device").
bool write_handle(Handle h, const uint8_t *buf, int64_t n, std::string *cause);
// The offset the next write lands at, for a regular file written in place
// (not appending); false for pipes, devices and appending files.
bool write_position(Handle h, int64_t *offset);
bool seek_handle(Handle h, int64_t offset, std::string *cause);
// Where the next read or write of a regular file lands; false otherwise.
bool current_offset(Handle h, int64_t *offset);

// The command itself (main.cpp), called by each system's entry point
// (platform_*_main.cpp) with its arguments in UTF-8.
int command_main(int argc, char **argv);

// Removes every temporary file still open when the command is interrupted
// (Ctrl-C, a terminal closed, kill), then ends as the signal asks. Call
// once, before any TempFile is made.
void install_interrupt_cleanup();

// A file created beside `target` under a hidden temporary name, registered
// for removal on an interrupt, and renamed over the target at the end.
class TempFile {
  public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() { discard(); }

    bool create(const std::string &target, std::string *cause);
    Handle handle() const { return handle_; }
    // Closes the file and renames it over the target; without `replace`, a
    // target that appeared meanwhile is kept and the call fails.
    bool commit(bool replace, std::string *cause);
    void discard();  // closes and removes it, unless committed

  private:
    std::string target_, path_;
    Handle handle_ = kNoHandle;
    int slot_ = -1;
};

}  // namespace nibwell_cli
