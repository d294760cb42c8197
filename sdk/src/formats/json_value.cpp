#include "formats/json_value.h"

#include <fmt/format.h>

#include "formats/json_node.h"

namespace vk::json {

namespace {

// The library's own tree builder, with a count of open arrays and objects
// that stops the read past the limit.
class DepthLimitedBuilder {
 public:
  DepthLimitedBuilder(Json& result, int max_depth) : dom_(result, false), max_depth_(max_depth) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ > max_depth_) {
      error_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int max_depth_;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

Result<Json> parse_json(std::string_view text, int max_depth) {
  Json result;
  DepthLimitedBuilder builder(result, max_depth);
  bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return result;
}

namespace {
// Every null shares one node.
const std::shared_ptr<const Node>& null_node() {
  static const auto node = std::make_shared<const Node>();
  return node;
}
}  // namespace

Value::Value() : node_(null_node()) {}

Value::Value(std::shared_ptr<const Node> node) : node_(node ? std::move(node) : null_node()) {}

Value Value::object() { return make_value(Json::object()); }

Result<Value> Value::parse(std::string_view text, int max_depth) {
  auto json = parse_json(text, max_depth);
  if (!json) return std::unexpected(json.error());
  return make_value(std::move(*json));
}

std::string Value::dump() const { return node_->json.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool Value::operator==(const Value& other) const { return node_ == other.node_ || node_->json == other.node_->json; }

}  // namespace vk::json
