#include "formats/json_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "formats/json_node.h"

namespace vk::json {

namespace {

// Builds the tree in one pass over the library's SAX events. The members of
// an open object wait on a stack and go into their object at once when it
// closes, so the object's storage is sized once, and texts are moved out of
// the reader rather than copied. A repeated key keeps its first place and
// takes the last value, as the library's own builder does. A count of open
// arrays and objects stops the read past the limit.
class TreeBuilder {
 public:
  // The stacks' memory, kept by each thread from one text to the next.
  struct Stacks {
    std::vector<size_t> frames;  // where each open value's members start in values
    std::vector<size_t> key_frames;  // and their keys in keys
    std::vector<Json> values;
    std::vector<std::string> keys;
  };

  TreeBuilder(Json& result, int max_depth, Stacks& stacks)
      : result_(result), max_depth_(max_depth), frames_(stacks.frames), key_frames_(stacks.key_frames),
        values_(stacks.values), keys_(stacks.keys) {
    frames_.clear();
    key_frames_.clear();
    values_.clear();
    keys_.clear();
  }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return enter(); }
  bool key(Json::string_t& v) {
    keys_.push_back(std::move(v));
    return true;
  }
  bool end_object() {
    const size_t first = frames_.back();
    Json object(Json::value_t::object);
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(values_.size() - first);
    std::uint64_t seen = 0;  // a cheap sign of each key, to skip most duplicate searches
    for (size_t i = first, k = key_frames_.back(); i < values_.size(); ++i, ++k) {
      std::string& key = keys_[k];
      std::uint64_t bit = std::uint64_t{1} << (key.empty() ? 0 : (key.size() * 7 + static_cast<unsigned char>(key[0]) * 3 +
                                                                  static_cast<unsigned char>(key.back())) & 63);
      if (seen & bit) {
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        if (same != members.end()) {
          same->second = std::move(values_[i]);
          continue;
        }
      }
      seen |= bit;
      members.emplace_back(std::move(key), std::move(values_[i]));
    }
    leave();
    return put(std::move(object));
  }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() {
    const size_t first = frames_.back();
    Json array(Json::value_t::array);
    auto& elements = array.get_ref<Json::array_t&>();
    elements.reserve(values_.size() - first);
    for (size_t i = first; i < values_.size(); ++i) elements.push_back(std::move(values_[i]));
    leave();
    return put(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (static_cast<int>(frames_.size()) >= max_depth_) {
      error_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    frames_.push_back(values_.size());
    key_frames_.push_back(keys_.size());
    return true;
  }
  void leave() {
    values_.resize(frames_.back());
    keys_.resize(key_frames_.back());
    frames_.pop_back();
    key_frames_.pop_back();
  }
  bool put(Json&& value) {
    if (frames_.empty()) {
      result_ = std::move(value);
    } else {
      values_.push_back(std::move(value));
    }
    return true;
  }

  Json& result_;
  int max_depth_;
  std::vector<size_t>& frames_;
  std::vector<size_t>& key_frames_;
  std::vector<Json>& values_;
  std::vector<std::string>& keys_;
  std::string error_;
};

// Reads well-formed text (valid UTF-8, numbers that fit a type, nesting
// within the limit) straight into the builder, several times faster than the
// library's reader, which copies every byte it looks at twice. Anything else
// stops it and the library reads the whole text again, so every value and
// every message stays the library's own: the builder sees the same calls
// either way.
class PlainReader {
 public:
  PlainReader(std::string_view text, TreeBuilder& builder) : p_(text.data()), end_(text.data() + text.size()), b_(builder) {}

  bool read() {
    skip_space();
    if (!value()) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool value() {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object();
      case '[': return array();
      case '"': {
        std::string text;
        return string(text) && b_.string(text);
      }
      case 't': return word("true") && b_.boolean(true);
      case 'f': return word("false") && b_.boolean(false);
      case 'n': return word("null") && b_.null();
      default: return number();
    }
  }

  template <size_t N>
  bool word(const char (&w)[N]) {
    if (static_cast<size_t>(end_ - p_) < N - 1 || std::memcmp(p_, w, N - 1) != 0) return false;
    p_ += N - 1;
    return true;
  }

  bool object() {
    ++p_;
    if (!b_.start_object(0)) return false;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return b_.end_object();
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key) || !b_.key(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return b_.end_object();
    }
  }

  bool array() {
    ++p_;
    if (!b_.start_array(0)) return false;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return b_.end_array();
    }
    for (;;) {
      if (!value()) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skip_space();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return b_.end_array();
    }
  }

  // A text between quotes without control characters, its escapes
  // resolved and its bytes well-formed UTF-8 (no overlong forms, surrogates
  // or code points past U+10FFFF), as the library would take it.
  bool string(std::string& out) {
    const char* start = ++p_;
    for (;;) {
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        out.append(start, p_);
        if (!escape(out)) return false;
        start = p_;
        continue;
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    out.append(start, p_);
    ++p_;
    return true;
  }

  bool escape(std::string& out) {
    if (++p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate takes the low one that must follow.
      std::uint32_t low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      std::uint32_t v = 0;
      if (c >= '0' && c <= '9') {
        v = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      out = out * 16 + v;
    }
    return true;
  }

  bool utf8_sequence() {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const size_t left = static_cast<size_t>(end_ - p_);
    const unsigned char c = s[0];
    auto tail = [&](size_t i, unsigned char lo, unsigned char hi) { return i < left && s[i] >= lo && s[i] <= hi; };
    size_t size = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      size = tail(1, 0x80, 0xBF) ? 2 : 0;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
      size = tail(1, lo, hi) && tail(2, 0x80, 0xBF) ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
      size = tail(1, lo, hi) && tail(2, 0x80, 0xBF) && tail(3, 0x80, 0xBF) ? 4 : 0;
    }
    p_ += size;
    return size != 0;
  }

  // The library's number rule: an integer goes to the signed type when it
  // has a minus, else to the unsigned one; one too large for its type, a
  // fraction or an exponent makes a float.
  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (integer) {
      if (*start == '-') {
        Json::number_integer_t v = 0;
        auto [end, error] = std::from_chars(start, p_, v);
        if (error == std::errc() && end == p_) return b_.number_integer(v);
      } else {
        Json::number_unsigned_t v = 0;
        auto [end, error] = std::from_chars(start, p_, v);
        if (error == std::errc() && end == p_) return b_.number_unsigned(v);
      }
    }
    // Out of range (or under it, to zero) is left to the library's reader.
    Json::number_float_t v = 0;
    auto [end, error] = std::from_chars(start, p_, v);
    if (error != std::errc() || end != p_ || !std::isfinite(v)) return false;
    return b_.number_float(v, no_text_);
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  const char* p_;
  const char* end_;
  TreeBuilder& b_;
  Json::string_t no_text_;
};

}  // namespace

Result<Json> parse_json(std::string_view text, int max_depth) {
  Json result;
  thread_local TreeBuilder::Stacks stacks;
  bool ok = false;
  {
    TreeBuilder plain(result, max_depth, stacks);
    ok = PlainReader(text, plain).read();
  }
  TreeBuilder builder(result, max_depth, stacks);
  if (!ok) {
    result = Json();
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  }
  // What a failed read left goes now; a huge text's stacks are not kept.
  constexpr size_t kKeptValues = 4096;
  stacks.values.clear();
  stacks.keys.clear();
  if (stacks.values.capacity() > kKeptValues || stacks.keys.capacity() > kKeptValues) stacks = {};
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
