// The frame's hand-over of overlay.send's messages to the plugins' pages.
#pragma once

#include "lua_api/host_context.h"
#include "webview/webview_host.h"

namespace vk::shell {

// Takes every queued message and posts each, in order, to its plugin's page;
// one that cannot be delivered is dropped with a debug line. Without a page
// host they are all dropped without a word. Nothing waits for a later frame.
void deliver_overlay_messages(lua_api::PluginsSharedState& shared, webview::WebViewHost* host);

}  // namespace vk::shell
