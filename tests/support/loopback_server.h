// Servers on 127.0.0.1 for tests: a TCP listener that hands each accepted
// connection to a callback on its own thread, and a small HTTP/1.1 server on
// top of it that records the requests it saw and answers from a handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vk::test {

class LoopbackListener {
 public:
  // The callback gets the connected socket; the listener closes it afterwards.
  using OnConnection = std::function<void(int fd)>;
  // Port 0 picks a free one.
  explicit LoopbackListener(OnConnection on_connection, std::uint16_t port = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  OnConnection on_connection_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
std::uint16_t unused_loopback_port();

// Writes all bytes; false when the peer has gone.
bool send_all(int fd, std::string_view bytes);

// Reads until the bytes hold an empty line (CR LF CR LF) or the peer stops
// sending; what arrived, possibly more than the head.
std::string receive_head(int fd);

struct HttpRequestSeen {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;                                          // the Content-Length bytes after the head
  // The value of a header (name compared without ASCII case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  // Announce this length in place of the body's own, e.g. to cut a body short.
  std::optional<size_t> content_length = std::nullopt;
  // Further header lines, such as a Location.
  std::vector<std::pair<std::string, std::string>> headers = {};
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestSeen&)>;
  explicit LoopbackHttpServer(Handler handler);
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  std::vector<HttpRequestSeen> requests() const;
  size_t request_count() const;

 private:
  void serve(int fd);

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  LoopbackListener listener_;
};

}  // namespace vk::test
