/*
 * Tracks braces, strings and escapes to find where a JSON object ends, and manages the bytes kept
 * between reads. The feed templates in the header drive it: find_start picks a brace, begin_object
 * clears the scan state, and scan runs until the object closes or the text ends. An open object
 * goes to keep_open, while a drop switches to looking for the event marker.
 */
#include "stats/cutter.h"

#include <array>
#include <cstring>

namespace vk::stats {

namespace {

constexpr std::array<bool, 256> kMatters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'{', '}', '"', '\\'}) table[c] = true;
  return table;
}();


}  // namespace

// The scan state is left alone, since begin_object clears it before the next object is scanned.
void ObjectCutter::reset() {
  buffer_.clear();
  in_object_ = false;
  resyncing_ = false;
  dropped_ = 0;
}

std::string_view ObjectCutter::pending() const { return in_object_ ? std::string_view(buffer_) : std::string_view(); }

std::size_t ObjectCutter::find_start(std::string_view text, std::size_t from) const {
  // Keeps the length passed to memchr below from wrapping around.
  if (from >= text.size()) return kNotFound;
  if (resyncing_) {
    std::size_t at = text.find(kEventStart, from);
    return at == std::string_view::npos ? kNotFound : at;
  }
  const void* brace = std::memchr(text.data() + from, '{', text.size() - from);
  return brace ? static_cast<std::size_t>(static_cast<const char*>(brace) - text.data()) : kNotFound;
}

void ObjectCutter::begin_object() {
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
}

// Works on local copies of the state and writes them back, so the next call continues mid-string
// or mid-escape. For {"a":"}"} from 0 it returns 9: the brace inside the string is not counted.
std::size_t ObjectCutter::scan(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  int depth = depth_;
  bool in_string = in_string_;
  bool escaped = escaped_;
  std::size_t closed = kNotFound;
  while (i < n) {
    if (escaped) {
      escaped = false;
      ++i;
      continue;
    }
    // Most bytes are none of the four that matter: one look-up passes each.
    while (i < n && !kMatters[static_cast<unsigned char>(data[i])]) ++i;
    if (i == n) break;
    const char c = data[i++];
    if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      continue;
    } else if (c == '{') {
      ++depth;
    } else if (--depth == 0) {
      closed = i;
      break;
    }
  }
  depth_ = depth;
  in_string_ = in_string;
  escaped_ = escaped;
  return closed;
}

void ObjectCutter::drop_open_object() {
  ++dropped_;
  in_object_ = false;
  resyncing_ = true;
  // The temporary owns the old bytes while keep_tail overwrites buffer_. resyncing_ must already
  // be set, or keep_tail would discard them all.
  keep_tail(std::string(std::move(buffer_)));
}

void ObjectCutter::keep_open(std::string_view text, std::size_t start) {
  buffer_.assign(text.substr(start));
  in_object_ = true;
}

void ObjectCutter::keep_tail(std::string_view text) {
  if (!resyncing_) {
    buffer_.clear();
    return;
  }
  // The marker has 8 bytes, so at most 7 can be an unfinished one.
  const std::size_t keep = std::min(text.size(), kEventStart.size() - 1);
  buffer_.assign(text.substr(text.size() - keep));
}

}  // namespace vk::stats
