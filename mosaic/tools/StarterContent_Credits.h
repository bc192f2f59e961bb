// The credits of the starter library's pictures: each picture with its
// author and licence, read from its Debian package's copyright file.
#pragma once

#include <string>
#include <vector>

namespace starter {

// Appends to CreditsFile one paragraph per picture of Package: the picture
// as the package installs it (its path below Root), the package, and the
// Copyright and License of the copyright file's paragraph that covers it.
// A picture with a description of its own beside it (the same name with
// ".desktop") that names an author or a licence takes those instead. False,
// with the reason on stderr, when a file cannot be read or written.
bool Credits(const std::string& creditsFile, const std::string& package,
             const std::string& copyrightFile, const std::string& root,
             const std::vector<std::string>& pictures);

}  // namespace starter
