// One JSON value, shared and immutable, that can travel between threads and
// through headers without the JSON library: the library's value lives behind
// it (json_node.h gives .cpp files the library's view). Object members keep
// the order in which they were read or inserted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::json {

struct Node;

class Value {
 public:
  // JSON null.
  Value();
  explicit Value(std::shared_ptr<const Node> node);

  // The empty object {}.
  static Value object();

  // One whole JSON text (white space around it allowed), nested at most
  // max_depth arrays and objects deep; the reader's message otherwise.
  static Result<Value> parse(std::string_view text, int max_depth = kDefaultMaxDepth);

  // Compact JSON text, members in their stored order; text that is not
  // UTF-8 is written with U+FFFD in place of the bad bytes.
  std::string dump() const;

  const Node& node() const { return *node_; }

  bool operator==(const Value& other) const;

  static constexpr int kDefaultMaxDepth = 128;

 private:
  std::shared_ptr<const Node> node_;
};

}  // namespace vk::json
