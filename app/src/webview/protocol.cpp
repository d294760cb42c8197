/*
 * Builds the single-line JSON messages for the page host and turns the host's lines back into
 * typed messages. The outgoing builders share one serializer, which also adds the newline.
 * Incoming bytes go through the LineReader first, since the decoder expects one complete line. A
 * text field missing from a message of a known kind comes out empty rather than rejecting the
 * message.
 */
#include "webview/protocol.h"

#include "formats/json_node.h"

namespace vk::webview {
namespace {

using Json = nlohmann::ordered_json;

// JSON escapes control characters inside strings and -1 turns indentation off, so the newline
// added here is the only one and marks the end of the message.
std::string line_of(const Json& json) {
  // Bytes that are not UTF-8 become U+FFFD rather than an exception.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string page_url(const PageLayer& layer) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = std::string("vostel-plugin://") + layer.host + "/";
  for (unsigned char c : layer.page) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      // The unsigned byte keeps both indexes within 0 to 15: a space, 0x20, becomes %20. A % is
      // encoded as well, so a page name that is already encoded gets encoded again.
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::string create_line(std::string_view media_rules) {
  return line_of(Json{{"kind", "create"}, {"media_rules", std::string(media_rules)}});
}

std::string layers_line(const std::vector<PageLayer>& layers) {
  Json list = Json::array();
  for (const PageLayer& layer : layers) {
    list.push_back({{"slug", layer.slug},
                    {"host", layer.host},
                    {"dir", layer.assets_dir.string()},
                    {"url", page_url(layer)},
                    {"clickable", layer.clickable}});
  }
  return line_of(Json{{"kind", "layers"}, {"layers", std::move(list)}});
}

std::string bounds_line(int x, int y, int width, int height) {
  return line_of(Json{{"kind", "bounds"}, {"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

std::string visible_line(bool visible) { return line_of(Json{{"kind", "visible"}, {"visible", visible}}); }

std::string interactive_line(bool interactive) {
  return line_of(Json{{"kind", "interactive"}, {"interactive", interactive}});
}

std::string deliver_line(std::string_view slug, std::string_view origin, const json::Value& data) {
  return line_of(Json{
      {"kind", "deliver"}, {"slug", std::string(slug)}, {"origin", std::string(origin)}, {"data", json::get(data)}});
}

std::optional<HostMessage> decode_host_line(std::string_view line) {
  auto parsed = json::parse_json(line, 8);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  std::string kind = text_field(object, "kind");
  if (kind == "env") return from_host::Env{text_field(object, "version")};
  if (kind == "ready") return from_host::Ready{};
  if (kind == "failed") return from_host::Failed{text_field(object, "message")};
  if (kind == "log") return from_host::Log{text_field(object, "level"), text_field(object, "message")};
  return std::nullopt;
}

// Partial text and the skipping flag survive between calls. With a limit of 4, feeding "ab" and
// then "cd\nxyz12\nq" returns "abcd", drops "xyz12" and keeps "q" for the next call.
std::vector<std::string> LineReader::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!skipping_) {
      if (partial_.size() + piece.size() > max_line_) {
        skipping_ = true;
        partial_.clear();
        // Counted when the limit is crossed; skipping_ keeps later pieces of the same line from
        // counting again.
        ++dropped_;
      } else {
        partial_.append(piece);
      }
    }
    if (end == std::string_view::npos) break;
    if (!skipping_) lines.push_back(std::move(partial_));
    // A moved-from string has no specified content, so it is cleared before the next line.
    partial_.clear();
    skipping_ = false;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace vk::webview
