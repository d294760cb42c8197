// Random text as the INI files the program reads: an older version's
// config.ini, the game's DefaultStatsAPI.ini and TAInput.ini. Nothing may
// crash, hang or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/ini.h"
#include "desktop/stats_api_ini.h"
#include "save_file/action_bindings.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto doc = vk::config::ini::parse(text)) {
    for (const auto& section : doc->sections) {
      for (const auto& entry : doc->entries_of(section.name)) require(entry != nullptr);
    }
    (void)doc->get("Window", "width");
  } else {
    require(!doc.error().message.empty());
  }
  auto stats = vk::desktop::parse_stats_api_ini(text);
  for (const auto* value : {&stats.port, &stats.web_port, &stats.packet_send_rate}) {
    if (*value) require(value->value().size() <= size);
  }
  (void)vk::save_file::read_ini_action_bindings(text);
  return 0;
}
