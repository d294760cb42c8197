/*
 * Splits language tags into checked, case-normalised subtags and uses them to pick a supported
 * code for a requested one. The subtag tests work on length and character class alone, with no
 * registry of known codes. Matching tries the whole tag first, then compares parsed identifiers,
 * narrowing by language and script before it settles for list order.
 */
#include "i18n/language_tag.h"

#include <algorithm>

#include "utils/text.h"

namespace vk::i18n {
namespace {

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// Four letters are left out because that length marks a script, so "Hant" alone is not a language.
bool is_language(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_of(s, is_alpha);
}
bool is_script(std::string_view s) { return s.size() == 4 && all_of(s, is_alpha); }
bool is_region(std::string_view s) {
  return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
bool is_variant(std::string_view s) {
  return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s[0]))) && all_of(s, is_alnum);
}

}  // namespace

std::string LanguageIdentifier::to_string() const {
  std::string out = language;
  for (const std::string* part : {&script, &region}) {
    if (!part->empty()) out += "-" + *part;
  }
  for (const auto& v : variants) out += "-" + v;
  return out;
}

std::optional<LanguageIdentifier> parse_language_identifier(std::string_view tag) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last subtag is pushed too. An empty tag gives one empty
  // part, which is_language refuses.
  for (size_t i = 0; i <= tag.size(); ++i) {
    if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
      parts.push_back(tag.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.empty() || !is_language(parts[0])) return std::nullopt;
  LanguageIdentifier id;
  id.language = text::ascii_lower(parts[0]);
  size_t i = 1;
  if (i < parts.size() && is_script(parts[i])) {
    id.script = text::ascii_lower(parts[i]);
    // is_script has admitted four ASCII letters only, so the first one exists and the shift is
    // exact: "hant" becomes "Hant".
    id.script[0] = static_cast<char>(id.script[0] - 'a' + 'A');
    ++i;
  }
  if (i < parts.size() && is_region(parts[i])) {
    id.region = text::ascii_upper(parts[i]);
    ++i;
  }
  // What is left must be variants. This also refuses empty subtags ("de--AT"), single letters as
  // in "en-u-ca", and a script placed after the region.
  for (; i < parts.size(); ++i) {
    if (!is_variant(parts[i])) return std::nullopt;
    id.variants.push_back(text::ascii_lower(parts[i]));
  }
  return id;
}

std::optional<std::string> match_language_tag(std::string_view input, std::span<const std::string> codes) {
  // "de_DE.UTF-8" and "de_DE@euro" both mean de-DE.
  std::string wanted(input.substr(0, input.find_first_of("@.")));
  std::replace(wanted.begin(), wanted.end(), '_', '-');

  for (const auto& code : codes) {
    if (text::iequals_ascii(code, wanted)) return code;
  }
  auto want = parse_language_identifier(wanted);
  if (!want) return std::nullopt;

  struct Candidate {
    const std::string* code;
    LanguageIdentifier id;
  };
  std::vector<Candidate> same_language;
  for (const auto& code : codes) {
    auto id = parse_language_identifier(code);
    if (id && id->language == want->language) same_language.push_back({&code, std::move(*id)});
  }
  // A region plays no part from here on: with the codes "en" and "de", "de_AT.UTF-8" becomes
  // "de-AT", matches nothing exactly and ends at the bare "de" below.
  if (!want->script.empty()) {
    for (const auto& c : same_language) {
      if (c.id.script == want->script) return *c.code;
    }
  }
  for (const auto& c : same_language) {
    if (c.id.script.empty() && c.id.region.empty()) return *c.code;
  }
  // No bare code either, so list order decides: "pt-PT" gets "pt-BR" if that is the first
  // Portuguese code.
  if (!same_language.empty()) return *same_language.front().code;
  return std::nullopt;
}

}  // namespace vk::i18n
