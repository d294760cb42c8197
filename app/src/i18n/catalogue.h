// The message files the program carries (five languages), the manifest that
// names the shipped languages, and the user's own message folders under
// `<data dir>/locales/<code>/`.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::i18n {

struct EmbeddedLocale {
  std::string_view code;
  std::string_view asset;  // name under assets/
};

// Every embedded message file. A language takes each row with its code, in
// this order, so the rows of one language must stay in the order given.
inline constexpr std::array<EmbeddedLocale, 7> kEmbeddedLocales = {{
    {"de", "locales/de/main.ftl"},
    {"en", "locales/en/main.ftl"},
    {"en", "locales/en/items.ftl"},
    {"en", "locales/en/patcher.ftl"},
    {"es", "locales/es/main.ftl"},
    {"fr", "locales/fr/main.ftl"},
    {"it", "locales/it/main.ftl"},
}};

// The text of an embedded message file.
std::string_view embedded_locale_text(const EmbeddedLocale& row);

// One language of the picker.
struct LocaleMeta {
  std::string code;       // the folder name under locales/ and a BCP 47 tag
  std::string name;       // the language's own name
  std::string direction;  // "ltr" or "rtl"; read, never used
  std::string status;     // "reviewed" or "draft"

  bool operator==(const LocaleMeta&) const = default;
};

// Reads a manifest text (`[[locale]]` rows); an error names what is wrong.
Result<std::vector<LocaleMeta>> read_locales_manifest(std::string_view toml_text);

// The available languages: the embedded manifest's rows for the shipped
// languages, then a draft row for each user folder under locales/ whose name
// is a language tag that no earlier row has. Lists the folder afresh each call.
std::vector<LocaleMeta> parse_locales_manifest();

// The same for an explicit manifest text and folder (none: no folder).
std::vector<LocaleMeta> locales_from_manifest(std::string_view manifest_text,
                                              const std::optional<std::filesystem::path>& locales_dir);

// The message files of one folder: its direct entries whose extension is
// exactly ".ftl", in ascending byte order of their paths. A folder that cannot
// be listed gives none.
std::optional<std::vector<std::filesystem::path>> message_files_in(const std::filesystem::path& folder);

}  // namespace vk::i18n
