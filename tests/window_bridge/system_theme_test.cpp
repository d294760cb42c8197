/*
 * Builds XSETTINGS property values byte by byte and checks which theme theme_from_xsettings reads
 * from them. One builder writes the header and entries in either byte order; the tests then use
 * its result whole, cut short or with single length bytes overwritten. The byte offsets in the
 * second test depend on the exact layout that the builder writes.
 */
#include "window_bridge/system_theme.h"

#include <gtest/gtest.h>

#include <string>

namespace vk::bridge {
namespace {

// Settings as a manager writes them, in either byte order.
std::string settings(bool msb_first, const std::vector<std::pair<std::string, std::string>>& strings,
                     bool integer_first = true) {
  std::string s;
  auto card = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      // card(7, 4) gives 07 00 00 00 with the low byte first and 00 00 00 07 with the high byte
      // first.
      int shift = msb_first ? 8 * (bytes - 1 - i) : 8 * i;
      s.push_back(static_cast<char>((v >> shift) & 0xff));
    }
  };
  // Fills up to a multiple of four: 13 bytes get 3 more, and the outer remainder makes it 0
  // instead of 4 for 16.
  auto pad = [&](size_t n) { s.append((4 - n % 4) % 4, '\0'); };
  auto head = [&](uint8_t type, const std::string& name) {
    s.push_back(static_cast<char>(type));
    s.push_back(0);
    card(static_cast<uint32_t>(name.size()), 2);
    s += name;
    pad(name.size());
    card(0, 4);
  };
  s.push_back(msb_first ? 1 : 0);
  s.append(3, '\0');
  card(7, 4);
  card(static_cast<uint32_t>(strings.size() + (integer_first ? 2 : 0)), 4);
  // An integer with a 4-byte value and a colour with 8 bytes come first, so the reader must skip
  // values by their type to find the strings.
  if (integer_first) {
    head(0, "Gtk/CursorThemeSize");
    card(24, 4);
    head(2, "Gtk/Colour");
    card(0, 4);
    card(0, 4);
  }
  for (const auto& [name, value] : strings) {
    head(1, name);
    card(static_cast<uint32_t>(value.size()), 4);
    s += value;
    pad(value.size());
  }
  return s;
}

TEST(SystemTheme, TheThemeNameSaysDarkOrLight) {
  struct Case {
    const char* name;
    std::string property;
    std::optional<Theme> theme;
  };
  // Only the value of Net/ThemeName counts, so "dark-icons" under another name does not make a
  // theme dark. The property cut to 60 bytes ends inside the colour entry, which runs from byte 44
  // to 72, before any theme name.
  const Case cases[] = {
      {"a dark theme", settings(false, {{"Net/ThemeName", "Adwaita-dark"}}), Theme::dark},
      {"any case", settings(false, {{"Net/ThemeName", "Breeze-Dark"}}), Theme::dark},
      {"a light theme", settings(false, {{"Net/ThemeName", "Adwaita"}}), Theme::light},
      {"the other byte order", settings(true, {{"Net/ThemeName", "Arc-Dark"}}), Theme::dark},
      {"after other strings", settings(false, {{"Net/IconThemeName", "dark-icons"}, {"Net/ThemeName", "Yaru"}}),
       Theme::light},
      {"no theme name", settings(false, {{"Net/IconThemeName", "dark-icons"}}), std::nullopt},
      {"an empty theme name", settings(false, {{"Net/ThemeName", ""}}), std::nullopt},
      {"cut short", settings(false, {{"Net/ThemeName", "Adwaita-dark"}}).substr(0, 60), std::nullopt},
      {"too short for a header", std::string(5, '\0'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(theme_from_xsettings(c.property), c.theme) << c.name;
}

// A count that promises more settings than there are, or a length past the
// end, must stop the reading, not run past the bytes.
TEST(SystemTheme, LengthsPastTheEndStopTheReading) {
  // Without the integer and colour the only entry starts at byte 12.
  std::string s = settings(false, {{"Net/ThemeName", "Adwaita"}}, false);
  std::string longer_count = s;
  // The lowest byte of the count, which goes from 1 to 127.
  longer_count[8] = '\x7f';
  EXPECT_EQ(theme_from_xsettings(longer_count), Theme::light) << "the name comes before the missing settings";
  std::string long_value = s;
  // The value's length sits after the 12-byte header, the 4-byte entry
  // head, the 16-byte padded name and its 4-byte serial.
  long_value[12 + 4 + 16 + 4 + 3] = '\x7f';
  EXPECT_EQ(theme_from_xsettings(long_value), std::nullopt);
  std::string long_name = s;
  // Both bytes of the name's length, which becomes 65535.
  long_name[12 + 2] = '\xff';
  long_name[12 + 3] = '\xff';
  EXPECT_EQ(theme_from_xsettings(long_name), std::nullopt);
}

}  // namespace
}  // namespace vk::bridge
