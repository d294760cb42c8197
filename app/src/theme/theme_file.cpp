// Theme file text to ThemeFile: parse, decide the schema, read the records,
// then (schema 2 only) check the values, reporting the first failure.
#include <cmath>

#include "theme/theme_file.h"
#include "theme/theme_read.h"
#include "utils/text.h"

namespace vk::theme {

namespace {

constexpr std::string_view kUnsupportedSchema = "Unsupported theme schema; update Vostel to open this theme";

// The schema-2 tables; a schema-1 file drops them unread, whatever they hold.
constexpr std::string_view kSchema2Keys[] = {"layout", "typography", "components", "pages", "assets"};

// One inclusive range check. The getter is a plain function pointer, which a lambda without
// captures converts to, so the whole table can be constexpr.
struct Bound {
  std::string_view label;
  float (*value)(const ThemeFile&);
  int min;
  int max;
};

// Checked in this order; the first value out of bounds is the one reported.
constexpr Bound kBounds[] = {
    {"navigation width", [](const ThemeFile& f) { return f.layout.navigation_width; }, 64, 320},
    {"content padding", [](const ThemeFile& f) { return f.layout.content_padding; }, 0, 32},
    {"secondary navigation width", [](const ThemeFile& f) { return f.layout.secondary_navigation_width; }, 120, 320},
    {"heading size", [](const ThemeFile& f) { return f.typography.heading; }, 12, 40},
    {"body size", [](const ThemeFile& f) { return f.typography.body; }, 10, 22},
    {"small size", [](const ThemeFile& f) { return f.typography.small; }, 9, 18},
    {"button size", [](const ThemeFile& f) { return f.typography.button; }, 10, 22},
    {"card padding", [](const ThemeFile& f) { return f.components.map_card.padding; }, 0, 24},
    {"card height", [](const ThemeFile& f) { return f.components.map_card.height; }, 180, 800},
    {"card minimum width", [](const ThemeFile& f) { return f.components.map_card.min_width; }, 180, 480},
    {"image height", [](const ThemeFile& f) { return f.components.map_card.image_height; }, 60, 240},
    {"navigation height", [](const ThemeFile& f) { return f.components.navigation.height; }, 24, 52},
    {"details width", [](const ThemeFile& f) { return f.pages.workshop.details_width; }, 240, 420},
};

// The column count is unsigned, so only this upper end needs a check; 0 is a valid value, not an
// error.
constexpr uint8_t kMaxGridColumns = 8;

// The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass the
// comparison as ASCII.
bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Tests the text before parse_theme_color trims it, so a non-ASCII character next to the digits
// fails here, whatever the trim would have dropped.
bool is_valid_color(std::string_view s) { return is_ascii(s) && parse_theme_color(s).has_value(); }

// The checks a schema-2 theme must pass once its records are read.
Result<void> validate(const ThemeFile& f, const toml::Value& raw) {
  // An empty base passes, which is also what a file without the key ends up with.
  if (!f.base.empty() && !text::iequals_ascii(f.base, "dark") && !text::iequals_ascii(f.base, "light")) {
    return fail("Theme base must be dark or light");
  }
  for (const Bound& b : kBounds) {
    const float v = b.value(f);
    // Written so that NaN fails too.
    if (!(std::isfinite(v) && v >= static_cast<float>(b.min) && v <= static_cast<float>(b.max))) {
      return fail("Invalid " + std::string(b.label) + ": expected " + std::to_string(b.min) + "–" +
                  std::to_string(b.max));
    }
  }
  if (f.pages.workshop.columns > kMaxGridColumns) return fail("Invalid grid columns: expected 0 (automatic) or 1–8");

  const MapCardStyle& card = f.components.map_card;
  const NavigationStyle& nav = f.components.navigation;
  // The records already hold their defaults here, so a key missing from the file is tested with
  // its default colour and passes.
  for (const std::string* c : {&card.surface, &card.border, &card.selected_border, &nav.surface, &nav.selected, &nav.text}) {
    if (!is_valid_color(*c)) return fail("Invalid component color '" + *c + "'");
  }

  // Every entry of the written colors table counts, known key or not.
  if (const toml::Value* colors = raw.find("colors"); colors != nullptr && colors->is_table()) {
    // Goes through the raw tree because ThemeColors has no place for unknown keys. For a table,
    // keys[i] names items[i].
    for (size_t i = 0; i < colors->items.size(); ++i) {
      const toml::Value& v = colors->items[i];
      if (v.kind != toml::Kind::String || !is_valid_color(v.text)) {
        return fail("Invalid color '" + colors->keys[i] + "'");
      }
    }
  }

  if (f.assets.background) return check_background_path(*f.assets.background);
  return {};
}

}  // namespace

Result<ThemeFile> parse_theme_toml(std::string_view text) {
  auto doc = toml::parse(text);
  if (!doc) return fail("Invalid theme TOML: " + doc.error().describe());

  bool schema2 = false;
  // No version means schema 1. The kind is checked before the value, so the string "2" or the
  // float 2.0 is refused like an unknown version.
  if (const toml::Value* version = doc->find("schema_version")) {
    if (version->kind != toml::Kind::Integer || (version->integer != 1 && version->integer != 2)) {
      return fail(std::string(kUnsupportedSchema));
    }
    schema2 = version->integer == 2;
  }
  // The colors check below still needs the written table; only the schema-2
  // tables leave the tree.
  if (!schema2) {
    // Must come before read_theme_file: a wrong type inside one of these tables would otherwise
    // fail a schema-1 file. With the tables gone, the matching records keep their defaults.
    for (std::string_view key : kSchema2Keys) doc->erase(key);
  }

  ThemeFile file;
  if (auto err = read_theme_file(*doc, file)) return fail("Invalid theme TOML: " + err->describe());
  // Schema 1 skips validate, so colour texts in the returned file may not parse; users of them
  // must handle an empty parse_theme_color result.
  if (!schema2) return file;
  if (auto ok = validate(file, *doc); !ok) return std::unexpected(ok.error());
  return file;
}

// Looks at the text alone and touches no file. Whether the file exists, and where links lead, is
// settled later by load_theme_background.
Result<void> check_background_path(std::string_view path) {
  const auto refuse = [] { return fail("Background must be an image inside assets/ using a relative path"); };
  if (!path.starts_with("assets/")) return refuse();
  // On Windows a backslash separates folders and a colon follows a drive letter, and the split on
  // '/' below would see neither.
  if (path.find_first_of("\\:") != std::string_view::npos) return refuse();

  std::string_view last;
  size_t start = 0;
  // For "assets/a.png" (12 characters) the parts are 0–6 and 7–12; start then becomes 13 and ends
  // the loop. Moving start before the skips below keeps them from looping forever.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return refuse();
    last = part;
  }

  // The path "assets/" leaves "assets" as the last part, which has no dot and is refused. A dot at
  // position 0, as in ".png", means there is no name before the extension.
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return refuse();
  const std::string_view ext = last.substr(dot + 1);
  // The comparison is case-sensitive: "PNG" is refused.
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "webp") return refuse();
  return {};
}

std::optional<PremulRgba> parse_theme_color(std::string_view s) {
  s = text::trim(s);
  while (s.starts_with('#')) s.remove_prefix(1);
  if (!is_ascii(s) || (s.size() != 6 && s.size() != 8)) return std::nullopt;

  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Alpha starts at 255, so six digits give an opaque colour; eight digits overwrite it.
  uint8_t bytes[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < s.size() / 2; ++i) {
    const int hi = nibble(s[2 * i]);
    const int lo = nibble(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "2E" gives 2 * 16 + 14 = 46.
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }

  const unsigned a = bytes[3];
  if (a == 0) return PremulRgba{};
  // The UI stores colours premultiplied; round to nearest, as k * a / 255 + 0.5 floored.
  const auto premul = [a](unsigned k) { return static_cast<uint8_t>((k * a * 2 + 255) / 510); };
  // A shortcut with the same result: at alpha 255 the formula gives k back unchanged.
  if (a == 255) return PremulRgba{bytes[0], bytes[1], bytes[2], 255};
  // "#FF000080" has alpha 128: red becomes (255 * 128 * 2 + 255) / 510 = 128, green and blue stay
  // 0.
  return PremulRgba{premul(bytes[0]), premul(bytes[1]), premul(bytes[2]), static_cast<uint8_t>(a)};
}

}  // namespace vk::theme
