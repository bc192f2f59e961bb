// A tiny HTTP server on 127.0.0.1 for the tests of downloads: each path
// answers with the raw bytes it was given (status line, headers and body as
// the test wrote them, so a missing length or a short body can be served),
// or with a head and a body that never ends, or with raw bytes after which
// the connection is reset, or with nothing at all, or with raw bytes that go
// out as the test releases them; every request is kept for the test to read.
// One connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

// A socket listening on a free port of 127.0.0.1 with room for Backlog
// connections waiting to be accepted; Port is set to the port.
inline int ListenOnLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

class TestHttpServer {
 public:
  TestHttpServer() {
    fd_ = ListenOnLoopback(8, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestHttpServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1" + path;  // the port goes to the component apart
  }

  void Set(const std::string& path, const std::string& rawAnswer) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = rawAnswer;
  }
  // A page with a length, as most servers answer.
  void SetOk(const std::string& path, const std::string& body) {
    Set(path, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  void SetWithoutLength(const std::string& path, const std::string& body) {
    Set(path, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body);
  }
  // A 200 answer without a length whose body runs until the client hangs up.
  void SetEndless(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    endless_.insert(path);
  }

  // The raw bytes, then a reset instead of an orderly close: the
  // connection breaks in the middle of the answer.
  void SetBroken(const std::string& path, const std::string& rawAnswer) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = rawAnswer;
    broken_.insert(path);
  }

  // The connection is held and never answered, until the client hangs up.
  void SetSilent(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_.insert(path);
  }
  // Of the raw answer the first First bytes go at once and each byte more
  // once the test releases it; the connection closes after the last.
  void SetTrickle(const std::string& path, const std::string& rawAnswer, size_t first) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = rawAnswer;
    trickle_[path] = first;
  }
  void Release(size_t bytes = 1) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ += bytes;
    }
    wake_.notify_all();
  }
  // Called on the server's thread with each request's path, once its head
  // has been read and before anything is answered.
  void SetOnRequest(std::function<void(const std::string& path)> onRequest) {
    std::lock_guard<std::mutex> lock(mutex_);
    onRequest_ = std::move(onRequest);
  }
  // Connections of silent or trickled answers that the client closed while
  // the server still held them.
  int HangUps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hangUps_;
  }

  // The request heads received so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Answer(c);
      ::close(c);
    }
  }

  void Answer(int c) {
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string answer;
    bool endless = false, broken = false, silent = false, trickled = false;
    size_t sent = 0;
    std::function<void(const std::string&)> onRequest;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
      endless = endless_.count(path) > 0;
      broken = broken_.count(path) > 0;
      silent = silent_.count(path) > 0;
      if (auto t = trickle_.find(path); t != trickle_.end()) {
        trickled = true;
        sent = t->second;
        released_ = 0;  // before anything goes: the test releases what it has seen
      }
      onRequest = onRequest_;
      auto it = routes_.find(path);
      answer = it != routes_.end() ? it->second
                                   : "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found";
    }
    if (onRequest) onRequest(path);
    if (silent) {
      Hold(c, [] { return false; });
      return;
    }
    if (trickled) {
      sent = std::min(sent, answer.size());
      if (!Send(c, answer.substr(0, sent))) return;
      while (sent < answer.size()) {
        size_t upTo = sent;
        if (!Hold(c, [&] { return released_ > 0; })) return;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          upTo = std::min(answer.size(), sent + released_);
          released_ = 0;
        }
        if (!Send(c, answer.substr(sent, upTo - sent))) return;
        sent = upTo;
      }
      ::shutdown(c, SHUT_WR);
      return;
    }
    if (endless) {
      Send(c, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
      const std::string block(65536, 'x');
      while (!stop_ && Send(c, block)) {
      }
    } else {
      Send(c, answer);
    }
    if (broken) {
      // Closing with a zero linger time sends a reset.
      linger reset{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      return;
    }
    ::shutdown(c, SHUT_WR);
  }

  // Waits on an open connection until Ready holds (true), or the client
  // hangs up, the server stops or a minute passes (false). The minute only
  // keeps a client that never gives up from hanging the test.
  template <class Ready>
  bool Hold(int c, Ready ready) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stop_ || ready(); }))
          return !stop_;
      }
      pollfd p{c, POLLIN, 0};
      char byte;
      if (::poll(&p, 1, 0) > 0 && ::recv(c, &byte, 1, MSG_PEEK) <= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++hangUps_;
        return false;
      }
      if (std::chrono::steady_clock::now() > limit) return false;
    }
  }

  // False once the client has gone.
  static bool Send(int c, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      ssize_t n = ::send(c, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::string> routes_;
  std::set<std::string> endless_, broken_, silent_;
  std::map<std::string, size_t> trickle_;
  size_t released_ = 0;
  int hangUps_ = 0;
  std::function<void(const std::string&)> onRequest_;
  std::vector<std::string> requests_;
};

// A port on 127.0.0.1 whose queue of connections waiting to be accepted is
// full, one connection of its own filling it: the handshake of any other
// goes unanswered, so a client's connection is never made.
class FullListener {
 public:
  FullListener() {
    fd_ = ListenOnLoopback(0, port_);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~FullListener() {
    ::close(filler_);
    ::close(fd_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1, filler_ = -1;
  int port_ = 0;
};

}  // namespace platform::testing
