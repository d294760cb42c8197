// A stand-in for the local Discord client: a Unix socket that records the
// frames each connection sends and answers the handshake as the test says.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace vk::test {

struct DiscordFrame {
  std::uint32_t opcode = 0;
  std::string payload;
};

// closed turns true when reading ends, whether the client hung up, a read failed or the server is
// being destroyed.
struct DiscordConnection {
  std::vector<DiscordFrame> frames;
  bool closed = false;
};

// A reply frame as the bytes Discord would send.
inline std::string discord_reply(std::uint32_t opcode, std::string_view payload,
                                 std::optional<std::uint32_t> length = std::nullopt) {
  // The header is the opcode and then the payload length, four bytes each, lowest byte first:
  // opcode 1 with 5 bytes of payload is 01 00 00 00 05 00 00 00. Passing length lets a test
  // announce a size that differs from the payload's.
  std::string out(8, '\0');
  std::uint32_t len = length.value_or(static_cast<std::uint32_t>(payload.size()));
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((opcode >> (8 * i)) & 0xff);
    out[4 + i] = static_cast<char>((len >> (8 * i)) & 0xff);
  }
  return out + std::string(payload);
}

inline const std::string kReady = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";

// One thread accepts, and each connection gets a thread that runs serve(). mutex_ guards
// connections_ and fds_; threads_ needs no lock because the accept thread alone fills it, and the
// destructor touches it only after joining that thread.
class FakeDiscord {
 public:
  // The handshake answer for the n-th connection (from 0); empty: never answer.
  using Reply = std::function<std::string(size_t connection)>;

  FakeDiscord(
      std::filesystem::path path, Reply reply = [](size_t) { return discord_reply(1, kReady); })
      : path_(std::move(path)), reply_(std::move(reply)) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // bind fails on a path that exists, such as a socket left by an earlier run.
    std::filesystem::remove(path_);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
      throw std::runtime_error("fake Discord cannot listen");
    }
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FakeDiscord() {
    // Set before the shutdown, so that the accept call it wakes ends the loop instead of trying
    // again.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    accept_thread_.join();
    {
      std::lock_guard lock(mutex_);
      // Wakes the threads blocked in recv. The lock is released before the joins, because serve()
      // takes it on its way out.
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    // Closed only after the joins, so no thread can still be using a descriptor number that gets
    // reused.
    for (int fd : fds_) ::close(fd);
    ::close(listen_fd_);
    std::filesystem::remove(path_);
  }

  std::vector<DiscordConnection> connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

  // The SET_ACTIVITY payloads of all connections, in order.
  std::vector<std::string> activity_frames() const {
    // Grouped by connection: a frame of the first comes before those of the second even if it
    // arrived later.
    std::vector<std::string> out;
    for (const auto& c : connections()) {
      for (const auto& f : c.frames) {
        if (f.opcode == 1) out.push_back(f.payload);
      }
    }
    return out;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      size_t index;
      {
        std::lock_guard lock(mutex_);
        index = connections_.size();
        connections_.emplace_back();
        fds_.push_back(fd);
      }
      threads_.emplace_back([this, fd, index] { serve(fd, index); });
    }
  }

  // recv may return fewer bytes than asked for, so it repeats until n are in. With n at 0, as for
  // an empty payload, it succeeds at once.
  bool read_exactly(int fd, char* out, size_t n) {
    while (n > 0) {
      ssize_t got = ::recv(fd, out, n, 0);
      if (got <= 0) return false;
      out += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }

  void serve(int fd, size_t index) {
    while (true) {
      char head[8];
      if (!read_exactly(fd, head, 8)) break;
      std::uint32_t op = 0, len = 0;
      for (int i = 0; i < 4; ++i) {
        // Without the cast through unsigned char, a byte of 0x80 or more could be sign-extended
        // and set all the higher bits.
        op |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])) << (8 * i);
        len |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[4 + i])) << (8 * i);
      }
      std::string payload(len, '\0');
      if (!read_exactly(fd, payload.data(), len)) break;
      {
        std::lock_guard lock(mutex_);
        // Looked up by index each time, since a new connection may move the vector's elements.
        connections_[index].frames.push_back({op, payload});
      }
      if (op == 0) {
        // Called without the lock, so a reply function may itself call connections(). The frame is
        // already recorded by the time the client sees an answer.
        std::string answer = reply_(index);
        if (!answer.empty()) send_all(fd, answer);
      }
    }
    std::lock_guard lock(mutex_);
    connections_[index].closed = true;
  }

  std::filesystem::path path_;
  Reply reply_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<DiscordConnection> connections_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

}  // namespace vk::test
