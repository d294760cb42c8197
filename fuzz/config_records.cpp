// Random text as config.toml and as a plugin's plugin.toml. A config that
// reads must write, and what is written must read back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"
#include "plugins/manifest.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto config = vk::config::config_from_toml(text)) {
    auto written = vk::config::config_to_toml(*config);
    require(written.has_value());
    auto again = vk::config::config_from_toml(*written);
    require(again.has_value());
    require(*again == *config);
    // Written once more it is the same text: the writer has one form.
    auto rewritten = vk::config::config_to_toml(*again);
    require(rewritten.has_value() && *rewritten == *written);
  } else {
    require(!config.error().message.empty());
  }

  // plugin.toml is only read: a refusal must say why.
  auto manifest = vk::plugins::parse_plugin_manifest(text);
  if (!manifest) require(!manifest.error().message.empty());
  return 0;
}
