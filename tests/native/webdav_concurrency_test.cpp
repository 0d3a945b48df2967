/*
 * Starts a loopback server that echoes each request's path, then runs sixteen threads that overlap
 * their calls against it. Each thread downloads a file with its own name and user, then runs a
 * check. Every thread must get back exactly its own path and a successful check, so no request or
 * answer may leak between concurrent calls. The server takes one connection at a time, so
 * overlapping calls wait in its listen queue rather than being served in parallel.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lib/webdav/webdav.h"

namespace brisklist::webdav {
namespace {

// A loopback server that answers every request with 200 and the request's
// path as the body, one connection at a time, until stopped.
class EchoPathServer {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back. Setup
  // results go unchecked here.
  EchoPathServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stopping_ is set before the socket is shut down and closed, so when the blocked accept returns
  // an error the loop sees the flag and ends, and join can return.
  ~EchoPathServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      std::string head;
      char buf[4096];
      // Reads only until the blank line that ends the headers, because the answer depends on the
      // request line alone.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      // The path is the text between the first two spaces. For "GET /dav/file-3.json HTTP/1.1"
      // that gives "/dav/file-3.json". An unparsable head gives an empty body.
      const auto first = head.find(' ');
      const auto second = head.find(' ', first + 1);
      const std::string path =
          first == std::string::npos || second == std::string::npos ? "" : head.substr(first + 1, second - first - 1);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) + "\r\nConnection: close\r\n\r\n" + path;
      (void)::write(client, answer.data(), answer.size());
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The commands run on a worker pool: calls overlap and must not see each
// other's requests or answers.
TEST(WebdavConcurrency, OverlappingCallsEachGetTheirOwnAnswer) {
  EchoPathServer server;
  constexpr int kCalls = 16;
  // Each thread writes only its own index, so the vectors need no lock. They are read only after
  // every thread has been joined.
  std::vector<std::string> answers(kCalls);
  std::vector<std::string> checks(kCalls);
  std::vector<std::thread> workers;
  for (int i = 0; i < kCalls; ++i) {
    workers.emplace_back([&, i] {
      const WebdavEndpoint endpoint{server.origin() + "/dav/", "user" + std::to_string(i), "pass"};
      const auto got = webdav_download(endpoint, "file-" + std::to_string(i) + ".json");
      answers[i] = got.ok() ? got.value() : "ERROR " + got.error();
      const auto checked = webdav_check(endpoint);
      checks[i] = checked.ok() ? "ok" : checked.error();
    });
  }
  for (auto& worker : workers) worker.join();
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(answers[i], "/dav/file-" + std::to_string(i) + ".json");
    EXPECT_EQ(checks[i], "ok");
  }
}

}  // namespace
}  // namespace brisklist::webdav
