// The command's entry point on Windows: the wide command line split as the
// C runtime splits it, wildcards expanded (no shell does it there), and the
// arguments handed on in UTF-8.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform.h"
#include "platform_windows_std.h"
#include "platform_windows_text.h"

namespace nibwell_cli {
namespace {

struct Arg {
    std::wstring text;
    bool wild = false;  // holds a * or ? outside quotes
};

// The C runtime's rules: spaces and tabs part arguments outside quotes;
// 2n backslashes before a quote are n and the quote opens or closes, 2n + 1
// are n and a literal quote; "" inside quotes is a literal quote.
std::vector<Arg> split_command_line(const wchar_t *line) {
    std::vector<Arg> args;
    const wchar_t *p = line;
    // The program's name ends at the first space outside quotes.
    bool quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
        if (*p == L'"') quoted = !quoted;
        ++p;
    }
    for (;;) {
        while (*p == L' ' || *p == L'\t') ++p;
        if (!*p) break;
        Arg a;
        quoted = false;
        while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
            if (*p == L'\\') {
                size_t n = 0;
                while (p[n] == L'\\') ++n;
                if (p[n] == L'"') {
                    a.text.append(n / 2, L'\\');
                    p += n;
                    if (n % 2) {
                        a.text.push_back(L'"');
                        ++p;
                    }
                    continue;
                }
                a.text.append(n, L'\\');
                p += n;
                continue;
            }
            if (*p == L'"') {
                if (quoted && p[1] == L'"') {
                    a.text.push_back(L'"');
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            if (!quoted && (*p == L'*' || *p == L'?')) a.wild = true;
            a.text.push_back(*p++);
        }
        args.push_back(a);
    }
    return args;
}

bool same_letter(wchar_t a, wchar_t b) {
    return a == b || CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
}

// `*` and `?` against a whole name, case-insensitively as Windows compares
// names. FindFirstFileW also matches the short 8.3 names ("*.wav" finds
// "a.wave" by its "A~1.WAV"): a match is checked again on the long name.
bool matches(const wchar_t *pat, const wchar_t *name) {
    const wchar_t *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pat == L'*') {
            star = pat++;
            resume = name;
        } else if (*pat && (*pat == L'?' || same_letter(*pat, *name))) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pat == L'*') ++pat;
    return !*pat;
}

// The names a pattern's last component matches, in name order, beside the
// folder part as it was typed; none leaves the pattern as it is, so that
// the error names what the user typed.
void expand(const Arg &a, std::vector<std::string> *out) {
    const std::string text = narrow(a.text);
    const size_t slash = text.find_last_of(kPathSeparators);
    const std::string folder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    const std::wstring last = widen(text.substr(folder.size()));
    const bool wild_last = last.find_first_of(L"*?") != std::wstring::npos;
    if (!a.wild || !wild_last || folder.find_first_of("*?") != std::string::npos) {
        out->push_back(text);
        return;
    }
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(native_path(text).c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const wchar_t *name = fd.cFileName;
            // Hidden names (a leading dot, as the shells do) only when asked
            // for: the command's own temporary files are such names.
            if (name[0] == L'.' && last[0] != L'.') continue;
            if (matches(last.c_str(), name)) found.push_back(name);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (found.empty()) {
        out->push_back(text);
        return;
    }
    std::sort(found.begin(), found.end(), [](const std::wstring &x, const std::wstring &y) {
        return CompareStringOrdinal(x.c_str(), int(x.size()), y.c_str(), int(y.size()), TRUE) ==
               CSTR_LESS_THAN;
    });
    for (const std::wstring &name : found) out->push_back(folder + narrow(name));
}

}  // namespace
}  // namespace nibwell_cli

int wmain(int, wchar_t **) {
    using namespace nibwell_cli;
    start_standard_streams();
    std::vector<std::string> args = {"nibwell"};
    for (const Arg &a : split_command_line(GetCommandLineW())) {
        // Options and their values are never patterns.
        if (!a.text.empty() && a.text[0] == L'-')
            args.push_back(narrow(a.text));
        else
            expand(a, &args);
    }
    std::vector<char *> argv;
    for (std::string &s : args) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    const int rc = command_main(int(args.size()), argv.data());
    finish_standard_streams();
    return rc;
}
