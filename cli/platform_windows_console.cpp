// Standard streams on Windows: binary mode, and UTF-8 text shown on a
// console through WriteConsoleW; pipes and files get the UTF-8 bytes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform_windows_std.h"
#include "platform_windows_text.h"

namespace nibwell_cli {
namespace {

HANDLE g_std[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
bool g_started = false;
HANDLE g_relay_thread = nullptr;
HANDLE g_relay_read = nullptr;
HANDLE g_console = nullptr;
bool g_relays[3] = {false, false, false};  // which descriptors write to the relay

bool on_console(HANDLE h) {
    DWORD mode;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Whole characters to the console; a sequence cut by a read waits for the rest.
DWORD WINAPI relay(void *) {
    std::string pending;
    char buf[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(g_relay_read, buf, sizeof buf, &got, nullptr) || got == 0) break;
        pending.append(buf, got);
        size_t whole = pending.size();
        // Back off a trailing sequence that is not complete yet.
        for (size_t k = 1; k <= 3 && k <= pending.size(); ++k) {
            const unsigned char c = static_cast<unsigned char>(pending[pending.size() - k]);
            if ((c & 0xC0) == 0x80) continue;
            const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (len > k) whole = pending.size() - k;
            break;
        }
        const std::wstring w = widen(pending.substr(0, whole));
        pending.erase(0, whole);
        DWORD put;
        if (!w.empty()) WriteConsoleW(g_console, w.data(), DWORD(w.size()), &put, nullptr);
    }
    if (!pending.empty()) {
        const std::wstring w = widen(pending);
        DWORD put;
        WriteConsoleW(g_console, w.data(), DWORD(w.size()), &put, nullptr);
    }
    return 0;
}

}  // namespace

HANDLE original_std_handle(DWORD which) {
    const int i = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : 2;
    return g_started ? g_std[i] : GetStdHandle(which);
}

void start_standard_streams() {
    g_std[0] = GetStdHandle(STD_INPUT_HANDLE);
    g_std[1] = GetStdHandle(STD_OUTPUT_HANDLE);
    g_std[2] = GetStdHandle(STD_ERROR_HANDLE);
    g_started = true;
    // The same bytes as on POSIX systems: "\n", never "\r\n".
    for (int fd = 0; fd < 3; ++fd) _setmode(fd, _O_BINARY);
    const bool out = on_console(g_std[1]), err = on_console(g_std[2]);
    if (!out && !err) return;
    // One pipe for both, so that their lines keep their order on the screen.
    HANDLE write_end;
    if (!CreatePipe(&g_relay_read, &write_end, nullptr, 0)) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(g_relay_read);
        CloseHandle(write_end);
        return;
    }
    // _dup2 closes the handles it replaces: the console's are kept as copies.
    for (int i = 1; i <= 2; ++i) {
        HANDLE copy;
        if ((i == 1 ? out : err) &&
            DuplicateHandle(GetCurrentProcess(), g_std[i], GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            g_std[i] = copy;
    }
    g_console = out ? g_std[1] : g_std[2];
    g_relay_thread = CreateThread(nullptr, 0, relay, nullptr, 0, nullptr);
    if (!g_relay_thread) {
        _close(fd);
        CloseHandle(g_relay_read);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    g_relays[1] = out && _dup2(fd, 1) == 0;
    g_relays[2] = err && _dup2(fd, 2) == 0;
    _close(fd);
    // A pipe would make the C library hold stdout's text back until exit.
    if (out) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (err) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void finish_standard_streams() {
    if (!g_relay_thread) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // Closing every descriptor of the pipe's writing end ends the relay.
    if (g_relays[1]) _close(1);
    if (g_relays[2]) _close(2);
    WaitForSingleObject(g_relay_thread, 5000);
    CloseHandle(g_relay_thread);
    g_relay_thread = nullptr;
}

}  // namespace nibwell_cli
