// The one game session of the process through which plugins' requests reach
// the game's online service. A request never travels on a connection of our
// own: it is handed to a captured game connection, which answers it once.
// Nothing in the program captures a connection or sets an enable switch, so
// the session takes no requests; the slot and the switches below are where a
// capturing component would attach (tests do, with a connection of their own).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "formats/json_value.h"

namespace vk::rlapi {

// The service's answer, or why there is none.
using Reply = std::expected<json::Value, std::string>;

// Room for exactly one reply, shared by the sending and the receiving end.
class ReplySlot {
 public:
  // False when a reply was already given.
  bool send(Reply reply);
  // The sending end is gone without a reply: the receiver stops waiting.
  void close();
  // Waits at most `limit`; none when nothing came in time or the sender left.
  std::optional<Reply> wait_for(std::chrono::milliseconds limit);
  // Without waiting; none while nothing came. `closed` tells a sender that left.
  std::optional<Reply> try_take(bool& closed);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Reply> reply_;
  bool closed_ = false;
};

// The sending end: a request dropped without its reply closes the slot.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplySlot> slot) : slot_(std::move(slot)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ~ReplySender() {
    if (slot_) slot_->close();
  }
  void send(Reply reply) {
    if (slot_) slot_->send(std::move(reply));
    slot_.reset();
  }

 private:
  std::shared_ptr<ReplySlot> slot_;
};

// What the session hands to the captured connection.
struct RlapiRequest {
  ReplySender reply_to;
  std::string request_id;  // "VostelRLAPI_<pid>_<number>"
  std::string endpoint;
  json::Value payload;
  std::chrono::steady_clock::time_point deadline;
};

// The connection's incoming requests: offered without waiting, refused when
// full or when the connection stopped taking them.
class RequestQueue {
 public:
  explicit RequestQueue(std::size_t capacity) : capacity_(capacity) {}
  bool offer(RlapiRequest&& request);
  std::optional<RlapiRequest> take();
  // The receiving end is gone; later offers are refused.
  void close();

 private:
  std::mutex mutex_;
  std::deque<RlapiRequest> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

struct CapturedConnection {
  std::uint64_t connection_id = 0;
  std::shared_ptr<RequestQueue> requests;
};

struct SharedGameSession {
  std::mutex connection_mutex;
  std::optional<CapturedConnection> connection;  // empty: nothing captured
  std::atomic<std::uint64_t> request_counter{0};
  std::atomic<bool> websockets_enabled{false};
  std::atomic<bool> rlapi_enabled{false};
  // How long a sent request waits for its reply.
  std::chrono::milliseconds reply_wait{std::chrono::seconds(20)};
};

// The process's session, made on first use from any thread.
std::shared_ptr<SharedGameSession> rlapi_shared_session();

bool rlapi_session_is_connected(SharedGameSession& session);

struct SessionSnapshot {
  bool connected = false;
  std::uint64_t connection_id = 0;  // the session generation; meaningful when connected
};
SessionSnapshot rlapi_session_snapshot(SharedGameSession& session);

// A switch is on and a connection is captured.
bool rlapi_session_available(SharedGameSession& session);

// None when the request may be sent; otherwise the refusal's text.
std::optional<std::string> rlapi_validate_request(std::string_view endpoint, const json::Value& payload);

// Sends one request on the captured connection whose id the caller saw and
// waits for its reply (reply_wait at most). Never retried.
Reply rlapi_session_send(SharedGameSession& session, std::uint64_t connection_id, std::string_view endpoint,
                         json::Value payload);
Reply rlapi_shared_session_request(SharedGameSession& session, std::uint64_t connection_id, std::string_view endpoint,
                                   json::Value payload);

}  // namespace vk::rlapi
