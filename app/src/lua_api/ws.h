// Plugin WebSockets: vostel.ws_connect_async starts one worker thread per
// connection; vostel.ws_send and vostel.ws_close only queue for it, found
// through the process-wide registry by the plugin's slug and the connection
// id. The worker posts PluginWsOpen, PluginWsMessage and, last of all,
// PluginWsClose.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace vk::lua_api {

struct WsText {
  std::string text;
};
struct WsCloseRequest {};
using PluginWsOutgoing = std::variant<WsText, WsCloseRequest>;

// Queues the message for the plugin's connection; false when there is none
// (never made, or already ended) and the message is dropped.
bool plugin_ws_post(std::string_view slug, std::string_view id, PluginWsOutgoing message);

}  // namespace vk::lua_api
