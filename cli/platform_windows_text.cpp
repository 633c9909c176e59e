// UTF-8 and UTF-16 names, long paths, devices and error words on Windows.
#include "platform_windows_text.h"

#include <cwctype>
#include <vector>

#include "platform.h"

namespace nibwell_cli {
namespace {

void put_utf8(uint32_t c, std::string *out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

bool is_separator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

}  // namespace

std::string narrow(const wchar_t *s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = uint16_t(s[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && uint16_t(s[i + 1]) >= 0xDC00 &&
            uint16_t(s[i + 1]) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(s[i + 1]) - 0xDC00);
            ++i;
        }
        put_utf8(c, &out);
    }
    return out;
}

std::string narrow(const std::wstring &s) {
    return narrow(s.data(), s.size());
}

std::wstring widen(const std::string &s) {
    std::wstring out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = uint8_t(s[i]);
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        uint32_t c = extra == 3 ? b & 0x07u : extra == 2 ? b & 0x0Fu : b & 0x1Fu;
        bool ok = extra >= 0 && i + size_t(extra) < n + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const uint8_t t = uint8_t(s[i + size_t(k)]);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3Fu);
        }
        if (!ok) {
            // Not UTF-8 at all: the byte as Latin-1, rather than dropping it.
            out.push_back(wchar_t(b));
            ++i;
            continue;
        }
        if (extra == 0) c = b;
        if (c >= 0x10000) {
            out.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(wchar_t(c));
        }
        i += size_t(extra) + 1;
    }
    return out;
}

std::wstring native_path(const std::string &path) {
    std::wstring w = widen(path);
    // Folders are limited to MAX_PATH - 12, so that 8.3 names fit inside.
    if (w.size() < MAX_PATH - 12 || w.compare(0, 4, L"\\\\?\\") == 0 ||
        w.compare(0, 4, L"\\\\.\\") == 0)
        return w;
    DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return w;
    std::vector<wchar_t> full(need + 1);
    DWORD got = GetFullPathNameW(w.c_str(), need + 1, full.data(), nullptr);
    if (got == 0 || got > need) return w;
    std::wstring abs(full.data(), got);
    if (abs.size() >= 2 && is_separator(abs[0]) && is_separator(abs[1]))
        return L"\\\\?\\UNC\\" + abs.substr(2);
    return L"\\\\?\\" + abs;
}

bool is_device_name(const std::string &path) {
    if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "//./") == 0) return true;
    // The reserved names mean a device in any folder and with any extension.
    std::string base = base_of(path);
    size_t stop = base.find_first_of(".:");
    if (stop != std::string::npos) base.resize(stop);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char &c : base)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string windows_words(DWORD err) {
    switch (err) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return "no space left on device";
        case kDiskQuotaExceeded:
            return "disk quota exceeded";
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return "permission denied";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return "in use by another program";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return "no such file or directory";
        case ERROR_DIRECTORY:
            return "a part of the path is not a directory";
        case ERROR_WRITE_PROTECT:
            return "read-only file system";
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
            return "input/output error";
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return "the reading end of the pipe was closed";
        case ERROR_CANT_RESOLVE_FILENAME:
            return "too many levels of symbolic links";
        case ERROR_FILENAME_EXCED_RANGE:
            return "file name too long";
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return "not a valid file name";
        case ERROR_TOO_MANY_OPEN_FILES:
            return "too many open files";
        case ERROR_FILE_TOO_LARGE:
            return "file too large for its file system";
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return "exists";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "out of memory";
        default: {
            wchar_t *text = nullptr;
            DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                     reinterpret_cast<wchar_t *>(&text), 0, nullptr);
            std::string s = n ? narrow(text, n) : "";
            if (text) LocalFree(text);
            while (!s.empty() &&
                   (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
                s.pop_back();
            if (s.empty()) return "system error " + std::to_string(err);
            if (s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] - 'A' + 'a');
            return s;
        }
    }
}

std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) {
        // "C:name" lies in drive C's current folder.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    // A root keeps its separator: "\", "C:\".
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(2);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace nibwell_cli
