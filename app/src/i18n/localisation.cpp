/*
 * Decides which UI language is active and holds its message bundle and the English fallback behind
 * one reader-writer lock. A choice reads the folder under the lock, picks a code, builds both
 * bundles without the lock and then swaps them in under the write lock. Readers get the pair
 * through a callback that runs under the shared lock. init_localisation has to store the folder
 * before it chooses, or the user's message files would be left out.
 */
#include "i18n/localisation.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <set>
#include <shared_mutex>

#include "i18n/catalogue.h"
#include "i18n/language_tag.h"
#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/ui_languages.h"

namespace vk::i18n {
namespace fs = std::filesystem;

namespace {

// The lock guards the three other members.
struct I18nState {
  std::shared_mutex lock;
  LocaleBundle active;
  LocaleBundle fallback;
  std::optional<fs::path> locales_dir;
};

// Until start-up sets a folder, lookups answer in English from the embedded files.
I18nState& state() {
  // Building these bundles must not call state() again, since re-entering the initialisation of a
  // function-local static is undefined. warn_once has a mutex of its own for its part.
  static I18nState s{{}, build_english_bundle(std::nullopt), build_english_bundle(std::nullopt), std::nullopt};
  return s;
}

bool names_a_language(std::string_view value) {
  return !value.empty() && !text::iequals_ascii(value, "auto");
}

// The environment variable outranks the setting and ends the search even without a match: an
// unsupported VOSTEL_LANG gives "en" although the setting says "de". An unsupported setting, by
// contrast, falls through to the system, of whose languages only the first is tried.
std::string pick_language(std::string_view configured, const std::vector<std::string>& codes) {
  if (const char* env = std::getenv("VOSTEL_LANG"); env != nullptr && text::is_valid_utf8(env)) {
    std::string_view wanted = text::trim(env);
    if (names_a_language(wanted)) return match_language_tag(wanted, codes).value_or("en");
  }
  std::string_view wanted = text::trim(configured);
  if (names_a_language(wanted)) {
    if (auto code = match_language_tag(wanted, codes)) return *code;
  }
  auto system = platform::preferred_ui_languages();
  if (!system.empty()) {
    if (auto code = match_language_tag(system.front(), codes)) return *code;
  }
  return "en";
}

}  // namespace

void warn_once(std::string_view text) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  // Separate from the state's lock, so lookups may warn from inside read_bundles.
  std::lock_guard guard(mutex);
  if (seen.contains(text)) return;
  seen.emplace(text);
  spdlog::warn("i18n: {}", text);
}

void log_ftl_parse_errors(fluent::Bundle& bundle, std::string_view source, std::string_view name) {
  fluent::Resource resource = fluent::parse(source);
  // The count is taken before the resource is moved into the bundle. Errors do not keep the
  // entries that did parse from being added.
  if (!resource.junk.empty()) warn_once(fmt::format("{}: {} parse error(s)", name, resource.junk.size()));
  bundle.add_resource_overriding(std::move(resource));
}

std::optional<LocaleBundle> build_locale_bundle(std::string_view code, const std::optional<fs::path>& locales_dir) {
  auto id = parse_language_identifier(code);
  if (!id) return std::nullopt;
  LocaleBundle out{std::string(code), fluent::Bundle(std::move(*id))};
  // The embedded text goes in before the user's files because later entries override earlier ones.
  for (const auto& row : kEmbeddedLocales) {
    if (text::iequals_ascii(row.code, code)) log_ftl_parse_errors(out.bundle, embedded_locale_text(row), code);
  }
  if (locales_dir) {
    for (const fs::path& file : message_files_in(*locales_dir / code).value_or(std::vector<fs::path>{})) {
      auto source = files::read_all(file, files::kTextFileCap);
      if (!source) {
        warn_once(source.error().message);
        continue;
      }
      if (!text::is_valid_utf8(*source)) {
        warn_once(file.string() + ": stream did not contain valid UTF-8");
        continue;
      }
      log_ftl_parse_errors(out.bundle, *source, file.string());
    }
  }
  // Lets choose_ui_language fall back to English instead of activating a language with no
  // messages.
  if (out.bundle.resource_count() == 0) return std::nullopt;
  return out;
}

LocaleBundle build_english_bundle(const std::optional<fs::path>& locales_dir) {
  if (auto en = build_locale_bundle("en", locales_dir)) return std::move(*en);
  return LocaleBundle{"en", fluent::Bundle(LanguageIdentifier{"en", {}, {}, {}})};
}

std::optional<fs::path> locales_dir() {
  I18nState& s = state();
  std::shared_lock guard(s.lock);
  return s.locales_dir;
}

std::string init_localisation(std::string_view configured_language, const fs::path& dir) {
  {
    // The inner scope releases the write lock before choose_ui_language, which locks the same
    // mutex; std::shared_mutex cannot be locked twice by one thread.
    I18nState& s = state();
    std::unique_lock guard(s.lock);
    s.locales_dir = dir;
  }
  return choose_ui_language(configured_language);
}

std::string choose_ui_language(std::string_view configured_language) {
  const std::optional<fs::path> dir = locales_dir();
  std::vector<std::string> codes;
  for (auto& row : parse_locales_manifest()) codes.push_back(std::move(row.code));
  const std::string lang = pick_language(configured_language, codes);

  // Both bundles are built before the lock is taken: readers wait only for the swap.
  std::optional<LocaleBundle> active;
  if (lang != "en") active = build_locale_bundle(lang, dir);
  if (!active) active = build_english_bundle(dir);
  LocaleBundle fallback = build_english_bundle(dir);

  I18nState& s = state();
  std::unique_lock guard(s.lock);
  s.active = std::move(*active);
  s.fallback = std::move(fallback);
  // The code can differ from the one picked: it is "en" when the picked language could not be
  // built.
  return s.active.lang;
}

// The references hold only during the call. The callback must not take the state's lock again, so
// it may not call choose_ui_language, locales_dir or i18n_text.
void read_bundles(const std::function<void(const LocaleBundle&, const LocaleBundle&)>& f) {
  I18nState& s = state();
  std::shared_lock guard(s.lock);
  f(s.active, s.fallback);
}

}  // namespace vk::i18n
