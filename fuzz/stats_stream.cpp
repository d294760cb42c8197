// Random bytes as the Stats API stream: cut into objects, whole and in two
// reads, and each object decoded as an event. Nothing may crash, hang or
// grow without bound, and the cutter may only hand out whole objects.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stats/parser.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check(const vk::stats::SplitObjects& split, size_t input_size) {
  size_t total = split.rest.size();
  for (const auto& object : split.objects) {
    require(object.size() >= 2 && object.front() == '{' && object.back() == '}');
    total += object.size();
    auto event = vk::stats::parse_stats_event(object);
    if (!event) require(!event.error().message.empty());
  }
  require(total <= input_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(vk::stats::split_json_objects(bytes), size);

  // The same bytes in two reads, as a socket delivers them: the rest of the
  // first is put before the second.
  if (size > 1) {
    size_t cut = data[0] % size;
    auto first = vk::stats::split_json_objects(bytes.substr(0, cut));
    check(first, cut);
    std::string joined = first.rest + std::string(bytes.substr(cut));
    check(vk::stats::split_json_objects(joined), joined.size());
  }
  // The bytes as one message, as a peer could send any text between braces.
  (void)vk::stats::parse_stats_event(bytes);
  return 0;
}
