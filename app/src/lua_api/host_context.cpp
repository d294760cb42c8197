#include "lua_api/host_context.h"

#include <fmt/format.h>

namespace vk::lua_api {

void plugin_log(const PluginHostContext& context, std::string_view message) {
  if (context.shared && context.shared->reloading) return;
  context.ui_events.send(shell::ev::Log{fmt::format("[{}] {}", context.name, message)});
}

}  // namespace vk::lua_api
