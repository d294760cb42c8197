#include "stats/cutter.h"

#include <algorithm>
#include <array>

namespace vk::stats {

namespace {

constexpr std::string_view kEventStart = "{\"Event\"";

constexpr std::array<bool, 256> kMatters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : {'{', '}', '"', '\\'}) table[c] = true;
  return table;
}();

}  // namespace

void ObjectCutter::reset() {
  buffer_.clear();
  scanned_ = 0;
  object_start_ = 0;
  in_object_ = false;
  resyncing_ = false;
  dropped_ = 0;
}

std::string_view ObjectCutter::pending() const {
  return in_object_ ? std::string_view(buffer_).substr(object_start_) : std::string_view();
}

bool ObjectCutter::find_start() {
  size_t at = resyncing_ ? buffer_.find(kEventStart, scanned_) : buffer_.find('{', scanned_);
  if (at == std::string::npos) {
    // Nothing here starts an object; while resynchronising, a marker may
    // still be cut across this read and the next.
    size_t keep = resyncing_ ? std::min(buffer_.size(), kEventStart.size() - 1) : 0;
    buffer_.erase(0, buffer_.size() - keep);
    scanned_ = 0;
    return false;
  }
  resyncing_ = false;
  in_object_ = true;
  object_start_ = at;
  scanned_ = at;
  depth_ = 0;
  in_string_ = false;
  escaped_ = false;
  return true;
}

bool ObjectCutter::scan() {
  const char* data = buffer_.data();
  const size_t n = buffer_.size();
  size_t i = scanned_;
  int depth = depth_;
  bool in_string = in_string_;
  bool escaped = escaped_;
  bool closed = false;
  for (; i < n; ++i) {
    char c = data[i];
    // Most bytes are none of the four that matter: one look-up passes them.
    if (!escaped && !kMatters[static_cast<unsigned char>(c)]) continue;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      continue;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      ++i;
      closed = true;
      break;
    }
  }
  scanned_ = i;
  depth_ = depth;
  in_string_ = in_string;
  escaped_ = escaped;
  return closed;
}

void ObjectCutter::drop_open_object() {
  ++dropped_;
  in_object_ = false;
  resyncing_ = true;
  // Look for the next start only in bytes not yet scanned (and a marker that
  // straddles them): searching the dropped bytes again could take each
  // read's time up to the limit.
  size_t back = kEventStart.size() - 1;
  scanned_ = std::max(object_start_ + 1, scanned_ > back ? scanned_ - back : 0);
}

}  // namespace vk::stats
