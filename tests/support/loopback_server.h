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
  std::string body;                                          // as long as Content-Length said
  // The value of a header (name compared without ASCII case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  std::string body = {};
  // Announce this length in place of the body's own, e.g. to cut a body short.
  std::optional<size_t> content_length = std::nullopt;
  // Further header lines, such as a Location; a Content-Type here replaces
  // the default one.
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Sent as it is in place of everything above.
  std::optional<std::string> raw = std::nullopt;
};

// A certificate authority made for one test: its certificate in a file (what
// VOSTEL_CA_BUNDLE names to trust it) and a server identity it signed for
// "localhost", the given names and 127.0.0.1.
class TestCa {
 public:
  explicit TestCa(std::vector<std::string> names = {});
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& ca_file() const { return ca_file_; }
  // The server's TLS context (an SSL_CTX).
  void* server_context() const { return context_; }

 private:
  std::string dir_;
  std::string ca_file_;
  void* context_ = nullptr;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestSeen&)>;
  // With a CA, the server speaks TLS with the CA's server identity.
  explicit LoopbackHttpServer(Handler handler, const TestCa* tls = nullptr);
  // "http://127.0.0.1:<port>" ("https://" with TLS)
  std::string base_url() const;
  std::uint16_t port() const { return listener_.port(); }
  std::vector<HttpRequestSeen> requests() const;
  size_t request_count() const;

 private:
  void serve(int fd);

  Handler handler_;
  const TestCa* tls_;
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  LoopbackListener listener_;
};

}  // namespace vk::test
