// Random bytes as the Stats API stream: cut into objects, whole and in two
// reads, and each object decoded as an event. Nothing may crash, hang or
// grow without bound, and the cutter may only hand out whole objects taken
// from the bytes. (Where the reads split a broken stream may change what it
// hands out: it finds its way back to the next message at the end of a read.)
#include <cstdint>
#include <string_view>

#include "require.h"
#include "stats/cutter.h"
#include "stats/parser.h"

namespace {

// The bytes of the objects the cutter hands out for these bytes.
size_t cut(vk::stats::ObjectCutter& cutter, std::string_view bytes) {
  size_t total = 0;
  cutter.feed(bytes, [&](std::string_view object) {
    require(object.size() >= 2 && object.front() == '{' && object.back() == '}');
    auto event = vk::stats::parse_stats_event(object);
    if (!event) require(!event.error().message.empty());
    total += object.size();
  });
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vk::stats::ObjectCutter whole;
  require(cut(whole, bytes) + whole.pending().size() <= size);

  // The same bytes in two reads, as a socket delivers them.
  if (size > 1) {
    const size_t at = data[0] % size;
    vk::stats::ObjectCutter split;
    const size_t total = cut(split, bytes.substr(0, at)) + cut(split, bytes.substr(at));
    require(total + split.pending().size() <= size);
  }
  // The bytes as one message, as a peer could send any text between braces.
  (void)vk::stats::parse_stats_event(bytes);
  return 0;
}
