// WsCommand: one command for the game's Stats API WebSocket, and its wire
// text {"Command": ..., "Data": ...}.
#pragma once

#include <optional>
#include <string>

#include "utils/error.h"
#include "formats/json_value.h"

namespace vk::stats {

// "Data" is left out when there is none; a present JSON null is written as null.
struct WsCommand {
  std::string command;
  std::optional<json::Value> data;
  bool operator==(const WsCommand&) const = default;
};

// The compact JSON text of a command, members in order and in their stored
// order inside the data. Fails for text that is not UTF-8.
Result<std::string> ws_command_wire_text(const WsCommand& command);

}  // namespace vk::stats
