// The shell's "open" action: pages, mail links, documents and programs are
// handed to the desktop, which picks what opens them.
#pragma once

#include <functional>
#include <string>

namespace platform {

// Opens Target (an address such as "http://..." or "mailto:...", or a file)
// with the desktop's handler; a file with Parameters is started as a program
// with them. Returns the platform's code: more than 32 when it worked, 2
// (file not found) or 0 when nothing took it (no program is set up for such
// an address or file, or the one set up failed).
int ShellExecute(const std::string& target, const std::string& parameters = {});

// The user's pictures folder as the desktop names it (XDG), or the home
// folder when it does not exist; where a file dialog starts when the program
// knows no folder the user chose for its kind of file.
std::string UserPicturesFolder();

// How long the desktop's opener may take to tell that no program took an
// address (5,000 ms): one still running then waits for the program it
// started, which took the address.
extern int ShellOpenerAnswerMs;

// When set, ShellExecute hands its arguments here and returns its answer
// instead of reaching the desktop (tests record the calls this way).
extern std::function<int(const std::string& target, const std::string& parameters)>
    ShellExecuteHook;

}  // namespace platform
