// The JSON library's view of a json::Value, for .cpp files only: this header
// pulls in the whole library.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "utils/error.h"
#include "formats/json_value.h"

namespace vk::json {

using Json = nlohmann::ordered_json;

struct Node {
  Json json;
};

inline Value make_value(Json json) { return Value(std::make_shared<const Node>(Node{std::move(json)})); }
inline const Json& get(const Value& value) { return value.node().json; }

// Reads one whole JSON text with at most max_depth nested arrays and objects.
// The library keeps no depth limit of its own, so a deep text could exhaust
// the stack of whoever reads it.
Result<Json> parse_json(std::string_view text, int max_depth = Value::kDefaultMaxDepth);

}  // namespace vk::json
