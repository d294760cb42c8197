/*
 * Turns message ids into text by formatting a pattern from the active bundle and, if it has none,
 * from the English one. Both attempts run inside one read_bundles call, so they see the same
 * language state, and results are copied out before the lock is released.
 */
#include "i18n/lookup.h"

#include <fmt/format.h>

#include "utils/text.h"

namespace vk::i18n {

// The id is split at its first dot: "msg.attr" looks up the message "msg" and its attribute
// "attr". A message that has attributes but no value counts as missing when asked for without a
// dot.
std::optional<std::string> format_in_bundle(const LocaleBundle& bundle, std::string_view id,
                                            const fluent::Args* args) {
  const size_t dot = id.find('.');
  const fluent::Message* message = bundle.bundle.message(id.substr(0, dot));
  if (message == nullptr) return std::nullopt;

  const fluent::Pattern* pattern = nullptr;
  if (dot != std::string_view::npos) {
    std::string_view attribute = id.substr(dot + 1);
    for (const auto& a : message->attributes) {
      if (a.id == attribute) pattern = &a.value;
    }
  } else if (message->value) {
    pattern = &*message->value;
  }
  if (pattern == nullptr) return std::nullopt;

  std::vector<std::string> errors;
  std::string text = bundle.bundle.format_pattern(*pattern, args, errors);
  // Formatting errors are only warned about; the text produced despite them is still returned.
  if (!errors.empty()) warn_once(fmt::format("{}: formatting {}: {}", bundle.lang, id, fmt::join(errors, "; ")));
  return text;
}

std::string i18n_text(std::string_view id, const fluent::Args* args) {
  std::optional<std::string> text;
  read_bundles([&](const LocaleBundle& active, const LocaleBundle& fallback) {
    text = format_in_bundle(active, id, args);
    // Skipped when both bundles are of the same language, as when English is active.
    if (!text && active.lang != fallback.lang) text = format_in_bundle(fallback, id, args);
    if (!text) warn_once(fmt::format("missing key `{}`", id));
  });
  return text ? std::move(*text) : std::string(id);
}

std::string i18n_text_with_args(std::string_view id,
                                std::initializer_list<std::pair<std::string_view, std::string_view>> args) {
  fluent::Args map;
  // The map owns copies of the strings, and a repeated name keeps its last value.
  for (const auto& [name, value] : args) map.insert_or_assign(std::string(name), std::string(value));
  return i18n_text(id, &map);
}

std::string i18n_current_language() {
  std::string lang;
  read_bundles([&](const LocaleBundle& active, const LocaleBundle&) { lang = active.lang; });
  return lang;
}

std::string language_picker_labels(const LocaleMeta& row) {
  if (text::iequals_ascii(row.status, "reviewed") || row.code == "en") return row.name;
  return row.name + " (" + i18n_text("language-draft-suffix") + ")";
}

}  // namespace vk::i18n
