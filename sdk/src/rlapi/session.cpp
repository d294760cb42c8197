#include "rlapi/session.h"

#include <unistd.h>

#include "formats/json_node.h"
#include "utils/text.h"

namespace vk::rlapi {

namespace {

constexpr std::size_t kMaxEndpointBytes = 256;
constexpr std::size_t kMaxPayloadBytes = std::size_t{1} << 20;

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool has(std::string_view s, bool (*test)(char32_t)) {
  for (size_t i = 0; i < s.size();) {
    if (test(text::utf8_next(s, i))) return true;
  }
  return false;
}

bool valid_version(std::string_view version) {
  if (version.size() < 2 || version[0] != 'v') return false;
  for (char c : version.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool ReplySlot::send(Reply reply) {
  std::lock_guard lock(mutex_);
  if (reply_ || closed_) return false;
  reply_ = std::move(reply);
  ready_.notify_all();
  return true;
}

void ReplySlot::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  ready_.notify_all();
}

std::optional<Reply> ReplySlot::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, limit, [&] { return reply_.has_value() || closed_; });
  return std::move(reply_);
}

std::optional<Reply> ReplySlot::try_take(bool& closed) {
  std::lock_guard lock(mutex_);
  closed = closed_ && !reply_;
  return std::move(reply_);
}

bool RequestQueue::offer(RlapiRequest&& request) {
  std::lock_guard lock(mutex_);
  if (closed_ || queue_.size() >= capacity_) return false;
  queue_.push_back(std::move(request));
  return true;
}

std::optional<RlapiRequest> RequestQueue::take() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  RlapiRequest request = std::move(queue_.front());
  queue_.pop_front();
  return request;
}

void RequestQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  queue_.clear();
}

std::shared_ptr<SharedGameSession> rlapi_shared_session() {
  static const std::shared_ptr<SharedGameSession> session = std::make_shared<SharedGameSession>();
  return session;
}

bool rlapi_session_is_connected(SharedGameSession& session) {
  std::lock_guard lock(session.connection_mutex);
  return session.connection.has_value();
}

SessionSnapshot rlapi_session_snapshot(SharedGameSession& session) {
  std::lock_guard lock(session.connection_mutex);
  if (!session.connection) return {};
  return {true, session.connection->connection_id};
}

bool rlapi_session_available(SharedGameSession& session) {
  if (!session.websockets_enabled && !session.rlapi_enabled) return false;
  return rlapi_session_is_connected(session);
}

std::optional<std::string> rlapi_validate_request(std::string_view endpoint, const json::Value& payload) {
  if (endpoint.empty() || endpoint.size() > kMaxEndpointBytes || has(endpoint, is_control)) {
    return "Invalid RLAPI endpoint.";
  }
  size_t space = endpoint.rfind(' ');
  if (space == std::string_view::npos) return "Use Namespace/Endpoint v1 format.";
  std::string_view name = endpoint.substr(0, space);
  std::string_view version = endpoint.substr(space + 1);
  if (name.find('/') == std::string_view::npos || has(name, text::is_unicode_space) || !valid_version(version)) {
    return "Use Namespace/Endpoint v1 format.";
  }
  if (text::iequals_ascii(name.substr(0, name.find('/')), "auth")) {
    return "Authentication endpoints cannot use the shared game session.";
  }
  if (!json::get(payload).is_object()) return "Payload must be a JSON object.";
  if (payload.dump().size() > kMaxPayloadBytes) return "Payload must be smaller than 1 MiB.";
  return std::nullopt;
}

Reply rlapi_session_send(SharedGameSession& session, std::uint64_t connection_id, std::string_view endpoint,
                         json::Value payload) {
  if (auto refused = rlapi_validate_request(endpoint, payload)) return std::unexpected(*refused);
  if (!session.websockets_enabled && !session.rlapi_enabled) {
    return std::unexpected("Enable WebSockets or RLAPI and capture Rocket League's session first.");
  }
  std::shared_ptr<RequestQueue> requests;
  {
    std::lock_guard lock(session.connection_mutex);
    if (!session.connection || session.connection->connection_id != connection_id) {
      return std::unexpected(
          "No matching captured game connection. Enable WebSockets or RLAPI before launching Rocket League.");
    }
    requests = session.connection->requests;
  }
  std::uint64_t number = session.request_counter.fetch_add(1);
  auto slot = std::make_shared<ReplySlot>();
  RlapiRequest request{ReplySender(slot), "VostelRLAPI_" + std::to_string(::getpid()) + "_" + std::to_string(number),
                       std::string(endpoint), std::move(payload),
                       std::chrono::steady_clock::now() + session.reply_wait};
  if (!requests || !requests->offer(std::move(request))) {
    return std::unexpected("Game session is busy or disconnected. Request was not sent.");
  }
  auto reply = slot->wait_for(session.reply_wait);
  if (!reply) return std::unexpected("Game session request timed out or disconnected; it was not retried.");
  return std::move(*reply);
}

Reply rlapi_shared_session_request(SharedGameSession& session, std::uint64_t connection_id, std::string_view endpoint,
                                   json::Value payload) {
  return rlapi_session_send(session, connection_id, endpoint, std::move(payload));
}

}  // namespace vk::rlapi
