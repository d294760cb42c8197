/*
 * Walks a JSON text once with nlohmann's event parser and returns the first fault, or none when
 * the text is acceptable. Each handler answers true to go on or false to stop, and the reason for
 * a stop is kept in the checker.
 */
#include "desktop/reply_shape.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace vk::desktop {
namespace {

using json = nlohmann::json;

// Checks only: nothing is built, so a deep or wide reply costs no memory
// beyond the key sets of the open objects.
class ShapeCheck : public nlohmann::json_sax<json> {
 public:
  ShapeCheck(bool refuse_repeated_keys, int max_depth)
      : refuse_repeated_keys_(refuse_repeated_keys), max_depth_(max_depth) {}
  std::optional<std::string> fault;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    objects_.emplace_back();
    return enter();
  }
  bool key(string_t& name) override {
    // Names are compared within one object only: {"a":{"a":1}} passes, {"a":1,"a":2} does not.
    // With the check off, no name is stored.
    if (refuse_repeated_keys_ && !objects_.back().insert(name).second) {
      fault = "key '" + name + "' given twice";
      return false;
    }
    return true;
  }
  bool end_object() override {
    objects_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // An array's set stays empty; it keeps one entry per open level, so both end handlers can pop
    // alike.
    objects_.emplace_back();
    return enter();
  }
  bool end_array() override {
    objects_.pop_back();
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    fault = e.what();
    return false;
  }

 private:
  bool enter() {
    // Objects and arrays count together: with a limit of 2, [[1]] passes and [[[1]]] stops at the
    // third bracket.
    if (++depth_ > max_depth_) {
      fault = "nested too deep";
      return false;
    }
    return true;
  }
  bool refuse_repeated_keys_;
  int max_depth_;
  int depth_ = 0;
  std::vector<std::set<std::string>> objects_;
};

}  // namespace

std::optional<std::string> json_reply_fault(std::string_view text, bool refuse_repeated_keys, int max_depth) {
  ShapeCheck check(refuse_repeated_keys, max_depth);
  // The final true asks for strict parsing, so text after the JSON value is a fault too.
  bool ok = json::sax_parse(text.begin(), text.end(), &check, nlohmann::detail::input_format_t::json, true);
  if (!ok && !check.fault) check.fault = "the reply is not JSON";
  return check.fault;
}

}  // namespace vk::desktop
