// The standard streams on Windows as the command found them, and the relay
// that shows its UTF-8 text on a console in UTF-16.
#pragma once

#include <windows.h>

namespace nibwell_cli {

// Sets the three streams to binary mode, keeps their handles, and, for
// standard output and error on a console, puts a pipe between the C
// library and the console: a thread turns the UTF-8 text that arrives into
// UTF-16 for WriteConsoleW, since a console shows only its code page of
// narrow text. Call once, first.
void start_standard_streams();
// Lets the relay write what is left, and waits for it.
void finish_standard_streams();

// STD_INPUT_HANDLE, ...: the handle as the command started with it.
HANDLE original_std_handle(DWORD which);

}  // namespace nibwell_cli
