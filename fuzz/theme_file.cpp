// Random text through the theme reader: it must never crash, hang or grow
// without bound, and what it accepts must hold what its callers rely on.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "theme/theme_file.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto theme = vk::theme::parse_theme_toml(text);
  if (!theme) {
    require(!theme.error().message.empty());
  } else if (theme->schema_version == 2u) {
    // Accepted schema-2 themes paint these colours and load this image unchecked.
    const auto& card = theme->components.map_card;
    const auto& nav = theme->components.navigation;
    for (const auto* c : {&card.surface, &card.border, &card.selected_border, &nav.surface, &nav.selected, &nav.text}) {
      require(vk::theme::parse_theme_color(*c).has_value());
    }
    require(theme->pages.workshop.columns <= 8);
    if (theme->assets.background) require(vk::theme::check_background_path(*theme->assets.background).has_value());
  }

  // The two text checks take any bytes, too.
  if (auto c = vk::theme::parse_theme_color(text)) require(c->r <= c->a && c->g <= c->a && c->b <= c->a);
  (void)vk::theme::check_background_path(text);
  return 0;
}
