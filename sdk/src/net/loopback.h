// TCP connections to services on this machine (127.0.0.1), such as the
// game's Stats API.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace vk::loopback {

// A connected, blocking socket, closed when dropped.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&&) = delete;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Connects to 127.0.0.1:port within the time-out; none on refusal, time-out
// or any other failure.
std::optional<Socket> connect(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace vk::loopback
