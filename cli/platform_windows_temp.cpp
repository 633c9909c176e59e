// The platform layer on Windows: temporary outputs, their rename into
// place, and their removal when Ctrl-C or a closed console ends the command.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>

#include "platform.h"
#include "platform_windows_text.h"

namespace nibwell_cli {
namespace {

// Paths the control handler removes, as on POSIX: fixed slots, since the
// handler runs on a thread of its own while the work goes on.
constexpr int kSlots = 512;
std::atomic<wchar_t *> g_temps[kSlots];
std::atomic<unsigned> g_counter{0};

int claim_slot(wchar_t *path) {
    for (int i = 0; i < kSlots; ++i) {
        wchar_t *expected = nullptr;
        if (g_temps[i].compare_exchange_strong(expected, path)) return i;
    }
    return -1;
}

void release_slot(int slot) {
    if (slot < 0) return;
    std::free(g_temps[slot].exchange(nullptr));
}

// Ctrl-C and Ctrl-Break end the command with 130, as a POSIX shell reports
// a command that SIGINT ended; a console closed or a logoff end it as the
// system would.
BOOL WINAPI on_control(DWORD event) {
    // The files are open with FILE_SHARE_DELETE: each goes once the process
    // has ended and its handles are closed.
    for (int i = 0; i < kSlots; ++i) {
        wchar_t *p = g_temps[i].exchange(nullptr);
        if (p) DeleteFileW(p);
    }
    // At once: the work's threads may hold locks that an orderly exit would wait on.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        TerminateProcess(GetCurrentProcess(), 130);
    return FALSE;
}

// Marks an open file for removal when its last handle closes (or not), so
// that even a process killed outright leaves no temporary file behind.
bool set_delete_on_close(HANDLE h, bool remove) {
    FILE_DISPOSITION_INFO d;
    d.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) != 0;
}

wchar_t *copy_of(const std::wstring &s) {
    wchar_t *p = static_cast<wchar_t *>(std::malloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) std::wmemcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

void install_interrupt_cleanup() {
    SetConsoleCtrlHandler(on_control, TRUE);
}

void TempFile::discard() {
    if (handle_ != kNoHandle) {
        set_delete_on_close(reinterpret_cast<HANDLE>(handle_), true);
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
    handle_ = kNoHandle;
    if (!path_.empty()) DeleteFileW(native_path(path_).c_str());
    path_.clear();
    release_slot(slot_);
    slot_ = -1;
}

bool TempFile::create(const std::string &target, std::string *cause) {
    target_ = target;
    const std::string dir = dir_of(target);
    const std::string stem =
        (dir.find_last_of(kPathSeparators) == dir.size() - 1 || (dir.size() == 2 && dir[1] == ':')
             ? dir
             : dir + "\\") +
        "." + base_of(target) + ".nibwell-";
    DWORD err = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 64 && err == ERROR_FILE_EXISTS; ++attempt) {
        const unsigned salt = unsigned(GetTickCount64()) * 2654435761u ^
                              unsigned(GetCurrentProcessId()) * 40503u ^ g_counter++ * 97u;
        char tail[16];
        for (int i = 0; i < 6; ++i)
            tail[i] = "0123456789abcdefghijklmnopqrstuv"[(salt >> (5 * i)) & 31];
        tail[6] = 0;
        const std::string path = stem + tail;
        const std::wstring native = native_path(path);
        wchar_t *slot_path = copy_of(native);
        if (!slot_path) {
            *cause = "out of memory";
            return false;
        }
        // Registered before the file exists, so that no moment passes in
        // which Ctrl-C could leave it behind.
        slot_ = claim_slot(slot_path);
        HANDLE h =
            CreateFileW(native.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            if (slot_ < 0) std::free(slot_path);
            handle_ = Handle(h);
            path_ = path;
            set_delete_on_close(h, true);
            return true;
        }
        err = GetLastError();
        if (slot_ >= 0) {
            release_slot(slot_);
        } else {
            std::free(slot_path);
        }
        slot_ = -1;
    }
    *cause = "cannot create a file beside it: " + windows_words(err);
    return false;
}

bool TempFile::commit(bool replace, std::string *cause) {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = kNoHandle;
    // Kept from here on: until the rename, the control handler removes it.
    set_delete_on_close(h, false);
    if (!CloseHandle(h)) {
        *cause = windows_words(GetLastError());
        discard();
        return false;
    }
    // One rename, atomic on one volume. MoveFileExW rather than ReplaceFileW:
    // the latter copies the old file's attributes and streams onto the new
    // one in several steps, and needs the target to exist already.
    const std::wstring from = native_path(path_), to = native_path(target_);
    if (!MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD err = GetLastError();
        *cause = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS
                     ? "exists (use -f to overwrite)"
                     : "cannot rename into place: " + windows_words(err);
        discard();
        return false;
    }
    path_.clear();
    release_slot(slot_);
    slot_ = -1;
    return true;
}

}  // namespace nibwell_cli
