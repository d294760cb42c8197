// Random text as a plugin's settings.toml, read the way the settings store
// reads it. What reads must write, and what is written must read back as the
// same table: a store never writes what its own reader refuses.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/toml_value.h"
#include "formats/toml_writer.h"
#include "utils/text.h"
#include "require.h"

namespace {

namespace toml = vk::toml;

// Equal in everything but where each value stood in its file.
bool same(const toml::Value& a, const toml::Value& b) {
  if (a.kind != b.kind || a.text != b.text || a.integer != b.integer || a.boolean != b.boolean) return false;
  if (!(a.floating == b.floating || (std::isnan(a.floating) && std::isnan(b.floating)))) return false;
  if (a.keys != b.keys || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!same(a.items[i], b.items[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!vk::text::is_valid_utf8(bytes)) return 0;
  auto table = toml::parse(bytes);
  if (!table) {
    require(!table.error().reason.empty());
    return 0;
  }
  auto written = toml::write_document(*table);
  require(written.has_value());
  auto again = toml::parse(*written);
  require(again.has_value());
  require(same(*table, *again));
  return 0;
}
