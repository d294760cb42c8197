/*
 * Turns a command into JSON text; an exception thrown while dumping becomes an error result, which
 * lets the caller skip that command.
 */
#include "stats/ws_command.h"

#include "formats/json_node.h"

namespace vk::stats {

Result<std::string> ws_command_wire_text(const WsCommand& command) {
  json::Json object = json::Json::object();
  object["Command"] = command.command;
  if (command.data) object["Data"] = json::get(*command.data);
  try {
    return object.dump();
  } catch (const json::Json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vk::stats
