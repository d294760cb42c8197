/*
 * Fetches one notice, decides whether it is new and passes it to the UI as an event. The spawned
 * thread runs the body: the fetch hands the reply to the reader, the reader accepts or refuses it
 * as a whole, and the id is then compared with the last dismissed one. Whatever fails on the way
 * yields no notice and no message. Resolving the link is a separate step that uses no network and
 * changes nothing in the notice.
 */
#include "desktop/notices_feed.h"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "desktop/reply_shape.h"
#include "net/http_client.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::desktop {
namespace {

using json = nlohmann::json;

constexpr size_t kNoticeReplyLimit = 1u << 20;

// A text or null member: absent and null are none; another type fails the reply.
bool optional_text(const json& reply, const char* key, std::optional<std::string>& out) {
  auto it = reply.find(key);
  if (it == reply.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // libcurl allocates the text, so it is copied before curl_free releases it.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// The scheme a link names before its first ":", as a browser reads it; none
// for a link without one (a relative link).
std::optional<std::string> leading_scheme(std::string_view link) {
  // A character that no scheme may hold makes the link relative: "news/a:b" gives none because of
  // the slash, while "MailTo:a" gives "mailto".
  size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(link[0])) return std::nullopt;
  for (char c : link.substr(0, colon)) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return text::ascii_lower(link.substr(0, colon));
}

}  // namespace

std::optional<events::Notification> read_notification(std::string_view body) {
  // Runs before the parse because json::parse accepts a repeated key without a word; the same pass
  // refuses a reply nested too deep.
  if (json_reply_fault(body, true)) return std::nullopt;
  json reply = json::parse(body, nullptr, false);
  if (!reply.is_object()) return std::nullopt;
  auto id = reply.find("id");
  auto message = reply.find("message");
  // Only a whole number without a sign is an id: -1 and 6.5 are not.
  if (id == reply.end() || !id->is_number_unsigned()) return std::nullopt;
  if (message == reply.end() || !message->is_string()) return std::nullopt;
  events::Notification notice;
  // A whole number above 18446744073709551615 does not get here: nlohmann reads it as floating
  // point, which the check above refuses.
  notice.id = id->get<std::uint64_t>();
  notice.message = message->get<std::string>();
  if (!optional_text(reply, "link", notice.link) || !optional_text(reply, "link-text", notice.link_text)) {
    return std::nullopt;
  }
  return notice;
}

// Strictly greater: with 7 dismissed last, 7 stays away and 8 shows, and an id of 0 is never new.
bool notification_is_new(const events::Notification& notice, std::uint64_t last_dismissed) {
  return notice.id > last_dismissed && !text::trim(notice.message).empty();
}

std::optional<events::Notification> fetch_notification() {
  http::Request request;
  request.url = service_settings::api_base() + "/notifications";
  request.user_agent = "Vostel";
  request.timeout = std::chrono::seconds(10);
  request.max_redirects = 5;
  request.https_only = true;
  request.no_proxy = true;
  request.max_body = kNoticeReplyLimit;
  auto response = http::http_request(request);
  if (!response || response->status >= 400 || response->body_error) return std::nullopt;
  // A reply cut at the limit is not JSON and goes like any other bad reply.
  return read_notification(response->body);
}

void notification_checker_body(std::uint64_t last_dismissed, const events::Sender<events::AppEvent>& ui_tx) {
  auto notice = fetch_notification();
  if (!notice || !notification_is_new(*notice, last_dismissed)) return;
  (void)ui_tx.send(ev::NotificationFetched{std::move(*notice)});
}

void spawn_notification_checker(std::uint64_t last_dismissed, events::Sender<events::AppEvent> ui_tx) {
  // The lambda holds its own id and sender, since the detached thread may outlive the caller's
  // variables.
  auto thread = threads::spawn("notification-checker", [last_dismissed, tx = std::move(ui_tx)](std::stop_token) {
    notification_checker_body(last_dismissed, tx);
  });
  if (thread) thread->detach();
}

std::optional<std::string> notifications_url(const events::Notification& notice, std::string_view api_base) {
  if (!notice.link) return std::nullopt;
  std::string_view link = text::trim(*notice.link);
  if (link.empty()) return std::nullopt;
  // Judged on the link as written, before libcurl sees it: "mailto:a" ends here, while "/news"
  // names no scheme and goes on.
  if (auto named = leading_scheme(link); named && *named != "http" && *named != "https") return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string endpoint = std::string(api_base) + "/notifications";
  // Sets the base first. A relative link replaces its last path segment, so "news/5" leads to
  // api_base + "/news/5".
  if (curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Relative to the endpoint, as a browser resolves a link; an absolute one replaces it.
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(link).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Checked again after resolving, because a relative link takes its scheme from api_base, which
  // nothing above has tested.
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  std::string lower = text::ascii_lower(*scheme);
  if (lower != "http" && lower != "https") return std::nullopt;
  return url_part(url.get(), CURLUPART_URL);
}

}  // namespace vk::desktop
