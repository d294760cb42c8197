// Language identifiers in the BCP 47 form the program uses for UI languages
// (language, script, region, variants), and the choice of the best of a list
// of language codes for a requested tag.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk::i18n {

struct LanguageIdentifier {
  std::string language;               // lower case: "de", "zh"
  std::string script;                 // title case: "Hant"; empty when none
  std::string region;                 // upper case: "TW", "419"; empty when none
  std::vector<std::string> variants;  // lower case

  // The canonical tag: "zh-Hant-TW".
  std::string to_string() const;
  bool operator==(const LanguageIdentifier&) const = default;
};

// Parses a tag whose subtags are separated by "-" or "_"; none when it is not
// a language identifier (extensions and private use are refused too).
std::optional<LanguageIdentifier> parse_language_identifier(std::string_view tag);

// The code of the list that best serves the input (a tag or a POSIX locale
// name such as "de_DE.UTF-8"), spelled as in the list; none when no code has
// the input's language.
std::optional<std::string> match_language_tag(std::string_view input, std::span<const std::string> codes);

}  // namespace vk::i18n
