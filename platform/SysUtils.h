// Exceptions and small system services that the framework offered every unit.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace platform {

// Base of every exception the system raises; the message is the user's text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  void SetMessage(std::string m) { message_ = std::move(m); }

 private:
  std::string message_;
};

// The silent abort: handlers never show it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string m) : Exception(std::move(m)) {}
};

class EConvertError : public Exception { using Exception::Exception; };
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
  explicit EOutOfMemory(std::string m) : Exception(std::move(m)) {}
};
class EInvalidOperation : public Exception { using Exception::Exception; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EStringListError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class ERegistryException : public Exception { using Exception::Exception; };

// Raises the silent abort.
[[noreturn]] void Abort();

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text conversions with the framework's rules: surrounding blanks are not
// accepted by StrToInt, "$" introduces hexadecimal.
int StrToInt(const std::string& s);  // raises EConvertError
int StrToIntDef(const std::string& s, int def);
bool TryStrToInt(const std::string& s, int& out);
double StrToFloat(const std::string& s);  // raises EConvertError; '.' decimal separator
bool TryStrToFloat(const std::string& s, double& out);
std::string IntToStr(int64_t v);
std::string FloatToStr(double v);  // shortest text that reads back the same value

std::string UpperCase(std::string s);  // ASCII only, as the framework's
std::string LowerCase(std::string s);
std::string Trim(const std::string& s);  // drops control characters and blanks at both ends
int CompareText(const std::string& a, const std::string& b);  // ASCII case-insensitive
bool SameText(const std::string& a, const std::string& b);

// File-name helpers over UTF-8 paths with '/' separators.
std::string ExtractFilePath(const std::string& path);  // with the trailing '/'
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);  // with the dot, "" when none
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);  // -1 when missing

}  // namespace platform
