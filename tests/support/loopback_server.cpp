#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "utils/text.h"

namespace vk::test {

namespace {

int bind_loopback(std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(OnConnection on_connection, std::uint16_t port)
    : on_connection_(std::move(on_connection)) {
  listen_fd_ = bind_loopback(port, port_);
  if (::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("listen failed");
  }
  thread_ = std::thread([this] {
    std::vector<std::thread> connections;
    while (!stopping_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) break;
        continue;
      }
      connections.emplace_back([this, fd] {
        on_connection_(fd);
        ::close(fd);
      });
    }
    for (auto& t : connections) t.join();
  });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  // Wakes the blocked accept.
  ::shutdown(listen_fd_, SHUT_RDWR);
  thread_.join();
  ::close(listen_fd_);
}

std::uint16_t unused_loopback_port() {
  std::uint16_t port = 0;
  ::close(bind_loopback(0, port));
  return port;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> HttpRequestSeen::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::iequals_ascii(k, name)) return v;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)), listener_([this](int fd) { serve(fd); }) {}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

std::vector<HttpRequestSeen> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::string receive_head(int fd) {
  std::string data;
  char buf[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

void LoopbackHttpServer::serve(int fd) {
  std::string data = receive_head(fd);
  if (data.find("\r\n\r\n") == std::string::npos) return;
  HttpRequestSeen seen;
  std::string_view head(data.data(), data.find("\r\n\r\n"));
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  size_t sp1 = request_line.find(' ');
  size_t sp2 = request_line.find(' ', sp1 + 1);
  seen.method = std::string(request_line.substr(0, sp1));
  seen.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  while (line_end != std::string_view::npos) {
    size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    seen.headers.emplace_back(std::string(line.substr(0, colon)), std::string(text::trim(line.substr(colon + 1))));
  }
  if (auto length = seen.header("Content-Length")) {
    size_t want = std::min<size_t>(text::parse_decimal_u16(*length).value_or(0), 65535);
    seen.body = data.substr(data.find("\r\n\r\n") + 4);
    char buf[4096];
    while (seen.body.size() < want) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      seen.body.append(buf, static_cast<size_t>(n));
    }
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(seen);
  }
  HttpReply reply = handler_(seen);
  std::string extra;
  for (const auto& [name, value] : reply.headers) extra += name + ": " + value + "\r\n";
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Type: application/json\r\n" +
                    extra + "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) +
                    "\r\nConnection: close\r\n\r\n" + reply.body;
  send_all(fd, out);
}

}  // namespace vk::test
