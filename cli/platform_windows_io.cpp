// The platform layer on Windows: files, streams and folders through the
// wide API, with UTF-8 names outside it.
#include <windows.h>

#include "platform.h"
#include "platform_windows_std.h"
#include "platform_windows_text.h"

namespace nibwell_cli {
namespace {

HANDLE win(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names to look at it; links followed unless `link`.
HANDLE open_to_look(const std::wstring &path, bool link) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                       nullptr);
}

bool is_missing(DWORD err) {
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
           err == ERROR_INVALID_DRIVE || err == ERROR_BAD_NETPATH;
}

}  // namespace

bool stat_handle(Handle h, FileInfo *info, std::string *cause) {
    *info = FileInfo{};
    SetLastError(NO_ERROR);
    const DWORD type = GetFileType(win(h));
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        *cause = windows_words(GetLastError());
        return false;
    }
    if (type != FILE_TYPE_DISK) {
        // Pipes and devices have no index: each handle counts as its own,
        // so that stdin and stdout are never taken for one file.
        info->kind = type == FILE_TYPE_CHAR   ? Kind::char_device
                     : type == FILE_TYPE_PIPE ? Kind::fifo
                                              : Kind::other;
        info->device = UINT64_MAX;
        info->inode = uint64_t(h);
        return true;
    }
    // A handle has no device or inode number; two names of one file share
    // the volume's serial number and the file's index instead.
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(win(h), &fi)) {
        *cause = windows_words(GetLastError());
        return false;
    }
    info->device = fi.dwVolumeSerialNumber;
    info->inode = (uint64_t(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        info->kind = Kind::directory;
    } else {
        info->kind = Kind::regular;
        info->size = int64_t((uint64_t(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
    }
    return true;
}

bool stat_path(const std::string &path, FileInfo *info, std::string *cause) {
    *info = FileInfo{};
    // NUL, CON and the like: devices, whatever opening them for a look says.
    if (is_device_name(path)) {
        info->kind = Kind::char_device;
        return true;
    }
    HANDLE h = open_to_look(native_path(path), false);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (is_missing(err)) return true;
        *cause = windows_words(err);
        return false;
    }
    bool ok = stat_handle(Handle(h), info, cause);
    CloseHandle(h);
    return ok;
}

bool follow_links(const std::string &path, std::string *target, std::string *cause) {
    *target = path;
    if (is_device_name(path)) return true;
    const std::wstring native = native_path(path);
    HANDLE h = open_to_look(native, true);
    if (h == INVALID_HANDLE_VALUE) return true;  // nothing there: no link either
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    const bool link = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
    CloseHandle(h);
    if (!link) return true;
    // The system resolves the whole chain; a name of the file it ends at is
    // where the temporary file goes and what it is renamed over.
    h = open_to_look(native, false);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        *cause = is_missing(err) ? "is a symbolic link to nothing: give the file's own name"
                                 : windows_words(err);
        return false;
    }
    wchar_t buf[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buf, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= 32768) {
        *cause = windows_words(n ? DWORD(ERROR_FILENAME_EXCED_RANGE) : err);
        return false;
    }
    *target = narrow(buf, n);
    return true;
}

bool make_directory(const std::string &path, std::string *cause) {
    if (CreateDirectoryW(native_path(path).c_str(), nullptr)) return true;
    *cause = windows_words(GetLastError());
    return false;
}

Handle standard_input() {
    return Handle(original_std_handle(STD_INPUT_HANDLE));
}

Handle standard_output() {
    return Handle(original_std_handle(STD_OUTPUT_HANDLE));
}

bool is_terminal(Handle h) {
    DWORD mode;
    return h != kNoHandle && h != 0 && GetConsoleMode(win(h), &mode) != 0;
}

bool stderr_is_terminal() {
    return is_terminal(Handle(original_std_handle(STD_ERROR_HANDLE)));
}

Handle open_for_reading(const std::string &path, std::string *cause) {
    const std::wstring native = native_path(path);
    HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE) return Handle(h);
    const DWORD err = GetLastError();
    // A folder refuses to open as a file; say what it is, as POSIX does.
    const DWORD attrs = GetFileAttributesW(native.c_str());
    if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_DIRECTORY))
        *cause = "is a directory";
    else
        *cause = windows_words(err);
    return kNoHandle;
}

Handle open_for_writing(const std::string &path, std::string *cause) {
    HANDLE h = CreateFileW(native_path(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return Handle(h);
    *cause = windows_words(GetLastError());
    return kNoHandle;
}

bool close_handle(Handle h, std::string *cause) {
    if (CloseHandle(win(h))) return true;
    if (cause) *cause = windows_words(GetLastError());
    return false;
}

int64_t read_handle(Handle h, uint8_t *buf, int64_t n, std::string *cause) {
    DWORD got = 0;
    if (ReadFile(win(h), buf, DWORD(n > (1 << 30) ? (1 << 30) : n), &got, nullptr))
        return int64_t(got);
    const DWORD err = GetLastError();
    // The writing end of a pipe closed: its end, not a failure.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    *cause = windows_words(err);
    return -1;
}

bool write_handle(Handle h, const uint8_t *buf, int64_t n, std::string *cause) {
    while (n > 0) {
        DWORD put = 0;
        if (!WriteFile(win(h), buf, DWORD(n > (1 << 30) ? (1 << 30) : n), &put, nullptr)) {
            *cause = windows_words(GetLastError());
            return false;
        }
        if (put == 0) {
            *cause = windows_words(ERROR_DISK_FULL);
            return false;
        }
        buf += put;
        n -= int64_t(put);
    }
    return true;
}

bool current_offset(Handle h, int64_t *offset) {
    // Pipes and devices have no offset (and seeking them is undefined).
    if (GetFileType(win(h)) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER zero = {}, at;
    if (!SetFilePointerEx(win(h), zero, &at, FILE_CURRENT)) return false;
    *offset = int64_t(at.QuadPart);
    return true;
}

bool write_position(Handle h, int64_t *offset) {
    FileInfo info;
    std::string why;
    if (!stat_handle(h, &info, &why) || info.kind != Kind::regular) return false;
    return current_offset(h, offset);
}

bool seek_handle(Handle h, int64_t offset, std::string *cause) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (SetFilePointerEx(win(h), to, nullptr, FILE_BEGIN)) return true;
    *cause = windows_words(GetLastError());
    return false;
}

}  // namespace nibwell_cli
