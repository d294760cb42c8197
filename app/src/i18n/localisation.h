// The process-wide localisation state: which UI language is active, its
// message bundle with the English one behind it, and where the user's message
// folders are. Start-up calls init_localisation once; the settings page calls
// choose_ui_language on a change. Any thread may read the state.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/fluent_bundle.h"

namespace vk::i18n {

// One language's messages.
struct LocaleBundle {
  std::string lang;  // the code the bundle was built for, as passed in
  fluent::Bundle bundle;
};

// Stores the locales folder (`<data dir>/locales`) and chooses the language
// from VOSTEL_LANG, the configured language ("auto" or a code) and the
// system's languages. Returns the code that became active.
std::string init_localisation(std::string_view configured_language, const std::filesystem::path& locales_dir);

// Chooses the UI language again and rebuilds both bundles (picking up edits
// to the user's message files). Returns the code that became active.
std::string choose_ui_language(std::string_view configured_language);

// The locales folder set at start-up; none before.
std::optional<std::filesystem::path> locales_dir();

// The embedded messages of the code, then the user's files in
// `<locales>/<code>/`; none when the code is not a language tag or nothing
// could be added.
std::optional<LocaleBundle> build_locale_bundle(std::string_view code,
                                                const std::optional<std::filesystem::path>& locales_dir);

// English as build_locale_bundle gives it, or an empty English bundle.
LocaleBundle build_english_bundle(const std::optional<std::filesystem::path>& locales_dir);

// Parses the source and adds it to the bundle (replacing entries with the
// same ids); parse errors are warned once as "{name}: {n} parse error(s)".
void log_ftl_parse_errors(fluent::Bundle& bundle, std::string_view source, std::string_view name);

// Logs "i18n: {text}" as a warning the first time the text is seen in the run.
void warn_once(std::string_view text);

// Calls f with the active and the fallback bundle under the state's read
// lock, so a language change waits for it and it never sees half a change.
void read_bundles(const std::function<void(const LocaleBundle& active, const LocaleBundle& fallback)>& f);

}  // namespace vk::i18n
