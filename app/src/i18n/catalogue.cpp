/*
 * Builds the list of available languages and finds the message files of a folder. The manifest
 * text is parsed into rows, filtered against the embedded table, and then extended with the user's
 * own folders. Shipped rows go in first because a folder is added only when no earlier row has its
 * code.
 */
#include "i18n/catalogue.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "embedded/assets.h"
#include "i18n/language_tag.h"
#include "i18n/localisation.h"
#include "utils/text.h"
#include "formats/toml_record.h"

namespace vk::i18n {
namespace fs = std::filesystem;

namespace {

const toml::RecordSpec<LocaleMeta>& locale_meta_spec() {
  static const toml::RecordSpec<LocaleMeta> spec{
      "struct LocaleMeta",
      {
          toml::required(toml::field("code", &LocaleMeta::code, toml::string_reader())),
          toml::required(toml::field("name", &LocaleMeta::name, toml::string_reader())),
          toml::field("direction", &LocaleMeta::direction, toml::string_reader()),
          toml::field("status", &LocaleMeta::status, toml::string_reader()),
      }};
  return spec;
}

struct MetaFile {
  std::vector<LocaleMeta> locale;
};

}  // namespace

std::string_view embedded_locale_text(const EmbeddedLocale& row) { return assets::find(row.asset).value_or(""); }

Result<std::vector<LocaleMeta>> read_locales_manifest(std::string_view toml_text) {
  auto doc = toml::parse(toml_text);
  if (!doc) return fail(doc.error().describe());
  static const toml::RecordSpec<MetaFile> spec{
      "struct MetaFile",
      {toml::field("locale", &MetaFile::locale,
                   toml::list_reader(toml::record_reader<LocaleMeta>(&locale_meta_spec(), [] { return LocaleMeta{}; })))}};
  MetaFile meta;
  if (auto err = toml::read_record(spec, *doc, meta)) return fail(err->one_line());
  return meta.locale;
}

std::vector<LocaleMeta> locales_from_manifest(std::string_view manifest_text,
                                              const std::optional<fs::path>& locales_dir) {
  std::vector<LocaleMeta> rows;
  auto manifest = read_locales_manifest(manifest_text);
  if (manifest) {
    for (auto& row : *manifest) {
      // A code with several embedded files, such as "en" with three, still yields one row, since
      // this only asks whether a match exists.
      bool shipped = std::any_of(kEmbeddedLocales.begin(), kEmbeddedLocales.end(),
                                 [&](const EmbeddedLocale& e) { return text::iequals_ascii(e.code, row.code); });
      if (shipped) rows.push_back(std::move(row));
    }
  } else {
    // An invalid manifest costs only the shipped rows; the user folders below are still listed.
    spdlog::warn("locales.toml is invalid: {}", manifest.error().message);
  }

  if (!locales_dir) return rows;
  std::error_code ec;
  fs::directory_iterator it(*locales_dir, ec);
  // A folder that cannot be opened, or an error midway, ends the loop quietly and keeps the rows
  // gathered so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!text::is_valid_utf8(name) || !it->is_directory(type_ec) || !parse_language_identifier(name)) continue;
    // Case is ignored, so a folder "DE" adds nothing beside a "de" row, while "pt-BR" with no such
    // row becomes a draft whose code and name are both "pt-BR".
    bool known = std::any_of(rows.begin(), rows.end(), [&](const LocaleMeta& r) { return text::iequals_ascii(r.code, name); });
    if (!known) rows.push_back(LocaleMeta{name, name, "", "draft"});
  }
  return rows;
}

std::vector<LocaleMeta> parse_locales_manifest() {
  return locales_from_manifest(assets::find("locales/locales.toml").value_or(""), locales_dir());
}

std::optional<std::vector<fs::path>> message_files_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Only a failure to open gives none: an empty folder gives an empty list, and a later error
  // returns the files found before it.
  if (ec) return std::nullopt;
  std::vector<fs::path> files;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".ftl") files.push_back(it->path());
  }
  // Directory iteration has no specified order, so sorting makes the result repeatable.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return files;
}

}  // namespace vk::i18n
