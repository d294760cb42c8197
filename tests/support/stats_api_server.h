// Stand-ins for the game's Stats API on 127.0.0.1: the event stream (takes
// the client's request, then plays a script on the connection) and the
// command WebSocket (accepts the handshake, plays a script, then records
// every frame the client sends).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/loopback_server.h"

namespace vk::test {

class StatsStreamServer {
 public:
  // Gets the connected socket and the connection's number (0 first; a
  // connection that hangs up without a request, such as a port probe, is
  // not counted and gets no script); when it returns true the connection stays open until the client hangs up or the
  // server goes, else it is closed.
  using Script = std::function<bool(int fd, int connection)>;
  explicit StatsStreamServer(Script script, std::uint16_t port = 0);
  ~StatsStreamServer();
  std::uint16_t port() const { return listener_.port(); }
  int connections() const { return connections_; }
  // What each connection sent before the script ran (up to its empty line).
  std::vector<std::string> requests();

 private:
  void serve(int fd);

  Script script_;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  LoopbackListener listener_;
};

// One accepted WebSocket connection, for a script.
class WsPeer {
 public:
  virtual ~WsPeer() = default;
  virtual void send_text(std::string_view message) = 0;
  virtual void send_binary(std::string_view message) = 0;
  virtual void ping(std::string_view payload) = 0;
  virtual void close() = 0;
};

class StatsWsServer {
 public:
  using Script = std::function<void(WsPeer& peer, int connection)>;
  explicit StatsWsServer(Script script = {}, std::uint16_t port = 0);
  ~StatsWsServer();
  std::uint16_t port() const { return listener_.port(); }
  int handshakes() const { return handshakes_; }
  // Every frame received, in order, on any connection.
  std::vector<std::string> frames();
  // Every frame received was a text frame.
  bool all_text() const { return all_text_; }
  // The payloads of the Pongs received, in order.
  std::vector<std::string> pongs();
  // The header names of each opening handshake, in order.
  std::vector<std::vector<std::string>> handshake_headers();
  // Sends every text frame received back to its connection.
  std::atomic<bool> echo{false};

 private:
  void serve(int fd);

  Script script_;
  std::atomic<int> handshakes_{0};
  std::atomic<bool> all_text_{true};
  std::mutex mutex_;
  std::vector<std::string> frames_;
  std::vector<std::string> pongs_;
  std::vector<std::vector<std::string>> handshake_headers_;
  std::vector<int> open_;
  bool stopping_ = false;  // guarded by mutex_
  LoopbackListener listener_;
};

}  // namespace vk::test
