// Two units of a test program, declared after the library's own start-up
// in the link order.
#pragma once

#include <string>
#include <vector>

namespace imaging::startuptest {

// What the units' steps did, in order ("C", "J" and their "~" shut-downs).
extern std::string Trace;
// Made by the units' file's own initialisation; the steps append to it.
extern std::vector<std::string> Log;

}  // namespace imaging::startuptest
