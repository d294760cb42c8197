/*
 * Empties the plugins' shared message queue and passes its contents to the page host.
 */
#include "shell/overlay_messages.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace vk::shell {

void deliver_overlay_messages(lua_api::PluginsSharedState& shared, webview::WebViewHost* host) {
  // Emptied before any delivery, so a message queued meanwhile cannot disturb the loop below.
  std::vector<lua_api::OverlayMessage> messages = std::exchange(shared.overlay_messages, {});
  if (!host) return;
  for (const lua_api::OverlayMessage& message : messages) {
    if (auto delivered = host->deliver_to_overlay_page(message.slug, message.value); !delivered) {
      spdlog::debug("overlay.send from '{}' dropped: {}", message.slug, delivered.error().message);
    }
  }
}

}  // namespace vk::shell
