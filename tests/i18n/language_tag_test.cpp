/*
 * Runs the tag parser and the code matcher over tables of inputs and expected results. The parser
 * gives a canonical spelling or nothing. The matcher returns a code as its list spells it, or
 * nothing when the list has no code of that language.
 */
#include "i18n/language_tag.h"

#include <gtest/gtest.h>

namespace vk::i18n {
namespace {

TEST(LanguageTag, Parse) {
  struct Case {
    std::string_view tag;
    // Empty means the tag must be rejected. Otherwise case and separators are normalised, so
    // "zh-hant-tw" becomes "zh-Hant-TW".
    std::optional<std::string> canonical;
  } cases[] = {
      {"de", "de"},
      {"DE", "de"},
      {"fr_ca", "fr-CA"},
      {"zh-hant-tw", "zh-Hant-TW"},
      {"es-419", "es-419"},
      {"sl-rozaj-biske", "sl-rozaj-biske"},
      {"de-1996", "de-1996"},
      {"fil", "fil"},
      {"", std::nullopt},
      {"x", std::nullopt},
      {"C", std::nullopt},
      {"de-", std::nullopt},
      {"de--DE", std::nullopt},
      {"not a tag", std::nullopt},
      {"en-US-u-ca-gregory", std::nullopt},  // extensions are not identifiers
      {"toolongname", std::nullopt},
      {"12", std::nullopt},
  };
  for (const auto& c : cases) {
    auto id = parse_language_identifier(c.tag);
    EXPECT_EQ(id ? std::optional(id->to_string()) : std::nullopt, c.canonical) << c.tag;
  }
}

TEST(LanguageTag, MatchPicksTheBestCode) {
  const std::vector<std::string> shipped = {"en", "de", "fr", "it", "es"};
  // The order matters: "zh" stands before the closer codes, so a matcher that took the first code
  // of the language would fail for "zh-TW" and "zh-Hant-HK".
  const std::vector<std::string> chinese = {"en", "zh", "zh-Hant", "zh-TW"};
  // There is no bare "pt" here, so the input "pt" has to settle for the first regional code.
  const std::vector<std::string> regional = {"en", "pt-BR", "pt-PT"};
  struct Case {
    std::string_view input;
    const std::vector<std::string>* codes;
    std::optional<std::string> want;
  } cases[] = {
      {"DE", &shipped, "de"},  // spelled as in the list
      {"de-AT", &shipped, "de"},
      {"en-GB", &shipped, "en"},
      {"de_DE.UTF-8", &shipped, "de"},
      {"de_DE@euro", &shipped, "de"},
      {"fr_CA.UTF-8@x", &shipped, "fr"},
      {"pt", &shipped, std::nullopt},
      {"zh-CN", &shipped, std::nullopt},
      {"garbage tag", &shipped, std::nullopt},
      {"zh-TW", &chinese, "zh-TW"},            // exact text first
      {"zh-Hant-HK", &chinese, "zh-Hant"},     // then the same script
      {"zh-Hans-CN", &chinese, "zh"},          // then the bare language
      {"pt", &regional, "pt-BR"},              // then any code of the language
  };
  for (const auto& c : cases) EXPECT_EQ(match_language_tag(c.input, *c.codes), c.want) << c.input;
}

}  // namespace
}  // namespace vk::i18n
