// The windows that interrupt the main window: the forced-update gate, the
// fullscreen and Stats API notices, and the card of a notice from the
// maker's feed. Each keeps its state in the application object and acts on
// its buttons after the window is drawn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "events/notification.h"
#include "pages/page_context.h"

namespace vk::pages {

// A required update: the version and the setup's download address.
struct UpdateRequired {
  std::string version;
  std::string setup_url;
};

struct UpdateGateState {
  const UpdateRequired& required;
  bool update_downloading = false;
  const std::optional<std::string>& update_error;
};

// The whole frame while an update is required: a faded backdrop with the
// banner heading and the fixed, centred window without a close button.
// True when the update button was clicked.
bool update_required_gate(const UpdateGateState& state);
void update_required_banner_heading_ui();
bool update_required_window_ui(const UpdateGateState& state);

struct NoticeState {
  bool& fullscreen_warning_visible;
  bool& fullscreen_warning_dismissed;
  std::optional<std::string>& statsapi_notice;
  // The setting is missing or at most 10: the notice cannot be hidden.
  bool statsapi_notice_hard = false;
  std::function<void(std::string_view key, std::string_view value)> write_statsapi_value;
  bool& launch_notice_visible;
};

// The fullscreen notice (unless a Stats API notice is pending), the Stats API
// notice, then the launch notice.
void notices_ui(PageContext& context, NoticeState& state);

// A notice of the maker's feed; link_address is its link already resolved
// (none: no link button).
struct NoticeCard {
  std::string message;
  std::optional<std::string> link_text;
  std::optional<std::string> link_address;
};

// The card's width for a screen area width, and its message area's height limit.
float notification_card_width(float screen_width);
float notification_message_max_height(float screen_height);
// The link button's text: the link text as written, or "Open link" when it is blank.
std::string notification_link_label(const std::optional<std::string>& link_text);

// The card; true when the user dismissed the notice.
bool notification_card_ui(float screen_width, float screen_height, const NoticeCard& notice);

// The pending notice as the modal dialog "web_notification" over the dimmed
// main window, its link resolved against the service address; true when the
// user dismissed it in this frame.
bool notification_banner_ui(const events::Notification& notice, std::string_view api_base);

}  // namespace vk::pages
