// Windows' UTF-16 names and error codes in the command's terms: UTF-8
// strings, paths of any length, and causes in the command's own words.
#pragma once

#include <windows.h>

#include <string>

namespace nibwell_cli {

// UTF-16 to UTF-8 and back. A lone surrogate, which a Windows file name
// may hold, is carried as its three-byte form, so every name round-trips.
std::string narrow(const wchar_t *s, size_t n);
std::string narrow(const std::wstring &s);
std::wstring widen(const std::string &s);

// `path` for the wide file API. A long one (near MAX_PATH or beyond) is
// made absolute and given the \\?\ prefix, which lifts the limit on every
// Windows; a short one is passed as it is, so that NUL, CON and relative
// names mean what they mean to any program.
std::wstring native_path(const std::string &path);

// True for a name Windows takes as a device wherever it stands (NUL, CON,
// COM1, ...), and for \\.\ paths.
bool is_device_name(const std::string &path);

// "no space left on device", "permission denied", ...: the words the POSIX
// build uses for the same fault, lower case, no stop.
std::string windows_words(DWORD err);

// The folder part of a path ("." for none), and the last component.
std::string dir_of(const std::string &path);
std::string base_of(const std::string &path);

}  // namespace nibwell_cli
