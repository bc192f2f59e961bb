/*
 * Converts between text and numbers, folds ASCII case, splits paths and wraps POSIX file calls,
 * all in free functions that share no state. The Try functions do the parsing and report failure
 * by their result; StrToInt, StrToIntDef and StrToFloat build on them and turn a failure into an
 * exception or a default. The file functions answer false or -1 on failure. The path helpers work
 * on the text alone and never look at the disk.
 */
#include "platform/SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace platform {

void Abort() { throw EAbort(); }

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  // An empty result or a formatting error (negative n) gives an empty string. The size passed
  // below counts the terminator, which lands on the string's own closing null.
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap2);
  }
  va_end(ap2);
  return out;
}

bool TryStrToInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '-' || s[i] == '+') {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
  // The number must reach the end of the text: "12a" and "12 " are refused.
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  if (neg) v = -v;
  // Hexadecimal may spell a 32-bit pattern: "$FFFFFFFF" is read as 4294967295 and becomes -1,
  // while the same value in decimal fails the range check below.
  if (base == 16 && v > INT32_MAX && v <= UINT32_MAX) v = static_cast<int32_t>(v);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

int StrToInt(const std::string& s) {
  int v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

int StrToIntDef(const std::string& s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(const std::string& s, double& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  // Out can change even when the answer is false: "1.5x" stores 1.5, then fails the end check. A
  // leading '+' is not accepted.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

double StrToFloat(const std::string& s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FloatToStr(double v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

int CompareText(const std::string& a, const std::string& b) {
  // Letters are folded to upper case and bytes compared unsigned, so "abc" against "ABD" gives 67
  // - 68 = -1. When one text begins the other, the shorter sorts first.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x - y;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string ExtractFilePath(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileExt(const std::string& path) {
  // Searching for '/' as well keeps a dot in a folder name from counting: "/a.b/c" has no
  // extension.
  size_t p = path.find_last_of("./");
  return (p == std::string::npos || path[p] != '.') ? std::string() : path.substr(p);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  size_t p = path.find_last_of("./");
  if (p == std::string::npos || path[p] != '.') return path + ext;
  // Ext brings its own dot: "a/b.txt" with ".png" gives "a/b.png", and an empty Ext strips the
  // extension.
  return path.substr(0, p) + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  return (!path.empty() && path.back() == '/') ? path : path + '/';
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a missing file counts as missing.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // create_directories also reports false for a folder that was already there, so the folder
  // itself is checked instead.
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  // An existing target file is replaced; a move to another file system fails.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace platform
