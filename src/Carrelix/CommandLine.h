// What the window program does with its command line before any window exists: --help and
// --version answered on the terminal, and a clear French message instead of an abort when no
// display can show the window.
#pragma once

#include <optional>
#include <string>

namespace Carrelix {

// What the program is asked to do; an argument that is not an option is the picture to open.
struct TStartRequest {
    std::optional<int> ExitCode;   // set: print Output / Error and end with this code
    std::string Output;            // for the standard output
    std::string Error;             // for the standard error
    std::string StartFile;         // the picture to open at start, if any
};

// Reads the arguments after the program's name, and the environment through getenv.
TStartRequest ReadCommandLine(int argc, const char* const argv[]);

// True when a Qt platform can show the window: QT_QPA_PLATFORM names one that needs no display
// server (offscreen, minimal, a frame buffer …), or the X11 or Wayland display it needs is named
// in DISPLAY or WAYLAND_DISPLAY.
bool DisplayAvailable();

} // namespace Carrelix
