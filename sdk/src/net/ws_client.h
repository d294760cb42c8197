// A blocking WebSocket client connection for one worker thread: ws:// or
// wss:// (the system's authorities plus the extra CA file of the service
// settings, SNI and a host-name check), up to three handshake redirects, then
// reads that wait a bounded time and text frames out. Pings are answered by
// the stream itself.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::net {

class WsConnection {
 public:
  virtual ~WsConnection() = default;

  enum class ReadKind { Timeout, Message, Closed, Error };
  struct ReadResult {
    ReadKind kind = ReadKind::Timeout;
    std::string data;   // a message; a binary one made UTF-8 (U+FFFD for bad bytes)
    std::string error;  // the stream's description of a failed read
  };

  // Waits at most `wait` for one whole message. A read that times out stays
  // pending for the next call, so nothing is lost.
  virtual ReadResult read(std::chrono::milliseconds wait) = 0;
  // One text frame; false when it could not be written.
  virtual bool send_text(std::string_view text) = 0;
  // A Close frame without code or reason; the answer is not awaited.
  virtual void send_close() = 0;
};

inline constexpr int kMaxWsRedirects = 3;

// Resolves, connects, wraps in TLS for wss and performs the opening
// handshake, all within `timeout`; the error text of the step that failed.
Result<std::unique_ptr<WsConnection>> ws_connect(const std::string& url, std::chrono::milliseconds timeout);

}  // namespace vk::net
