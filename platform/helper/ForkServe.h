// The server's side of a helper started once that forks a child for each
// session (the program's side and the records: platform/ForkServer.h).
#pragma once

#include <cstdint>
#include <string>

namespace platform::fork_server {

// Serves the program that started it (argv ends with "parent=PID"), its
// control socket as standard input: Prepare loads what every child shares
// (false with Failure's words, which the program is told), then each
// request forks a child that runs Child with the request's arguments (after
// a first one, Name) under the process name Name, its descriptors placed.
// The server ends once the program does (or its control socket closes);
// its children end with it. Child never returns (a child that did would
// end there). Returns the server's exit status.
int Serve(int argc, char** argv, bool (*prepare)(std::string& failure),
          void (*child)(int argc, char** argv), const char* serverName, const char* name);

// In a child: what the server held (its resident set) as it forked it. The
// child's own count starts lower, since the libraries' pages the server
// touched are mapped in the child only as it touches them again.
extern uint64_t ServerResidentBytes;

}  // namespace platform::fork_server
