// A tiny HTTP server on 127.0.0.1 for the update tests: each path answers
// with the raw bytes it was given (status line, headers and body as the
// test wrote them, so a missing length or a short body can be served), and
// every request is kept for the test to read. One connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace webupdate::testing {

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
      auto it = routes_.find(path);
      answer = it != routes_.end() ? it->second
                                   : "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found";
    }
    for (size_t sent = 0; sent < answer.size();) {
      ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(c, SHUT_WR);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::vector<std::string> requests_;
};

// A product-information page with the given META values (name, value).
inline std::string InfoPage(const std::vector<std::pair<std::string, std::string>>& tags) {
  std::string page = "<HTML>\r\n<HEAD>\r\n<TITLE>Product information</TITLE>\r\n";
  for (const auto& [name, value] : tags)
    page += "<META NAME=\"" + name + "\" CONTENT=\"" + value + "\">\r\n";
  return page + "</HEAD>\r\n<BODY></BODY>\r\n</HTML>\r\n";
}

}  // namespace webupdate::testing
