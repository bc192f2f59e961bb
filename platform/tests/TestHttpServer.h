// A tiny HTTP server on 127.0.0.1 for the tests of downloads: each path
// answers with the raw bytes it was given (status line, headers and body as
// the test wrote them, so a missing length or a short body can be served),
// or with a head and a body that never ends, or with raw bytes after which
// the connection is reset; every request is kept for the test to read. One
// connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

class TestHttpServer {
 public:
  TestHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestHttpServer() {
    stop_ = true;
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
    bool endless = false, broken = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
      endless = endless_.count(path) > 0;
      broken = broken_.count(path) > 0;
      auto it = routes_.find(path);
      answer = it != routes_.end() ? it->second
                                   : "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found";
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
  std::map<std::string, std::string> routes_;
  std::set<std::string> endless_, broken_;
  std::vector<std::string> requests_;
};

}  // namespace platform::testing
