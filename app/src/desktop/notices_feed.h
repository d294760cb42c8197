// The maker's notice feed: one GET of "<api base>/notifications" per start on
// the thread "notification-checker", the rule for a new notice, and where
// the notice's link leads. Every failure of the fetch is silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "events/app_event.h"
#include "events/channel.h"
#include "events/notification.h"

namespace vk::desktop {

// The reply as a notice: "id" (unsigned integer) and "message" (text) are
// needed, "link" and "link-text" are text or null; a wrong type, a key given
// twice or a reply that is not JSON gives none.
std::optional<events::Notification> read_notification(std::string_view body);

// Newer than the last dismissed one and not blank.
bool notification_is_new(const events::Notification& notice, std::uint64_t last_dismissed);

// One fetch (https only, 10 s, at most 5 redirects); none on any failure.
std::optional<events::Notification> fetch_notification();

// The fetch; a new notice goes out as NotificationFetched.
void notification_checker_body(std::uint64_t last_dismissed, const events::Sender<events::AppEvent>& ui_tx);
// Starts the body on "notification-checker"; nothing when the thread cannot start.
void spawn_notification_checker(std::uint64_t last_dismissed, events::Sender<events::AppEvent> ui_tx);

// The link resolved against "<api base>/notifications" as a browser resolves
// it; none when there is no link, it is blank, does not parse or is neither
// http nor https.
std::optional<std::string> notifications_url(const events::Notification& notice, std::string_view api_base);

}  // namespace vk::desktop
