// docs/themes.md against the program: every example theme in it applies
// without a fault, and every key it writes is one the theme reader knows
// (schema 1 ignores unknown keys, so a misspelt key would go unnoticed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "formats/toml_value.h"
#include "formats/toml_writer.h"
#include "theme/apply_theme.h"
#include "theme/theme_file.h"
#include "support/test_support.h"

namespace vk::theme {
namespace {

namespace fs = std::filesystem;

// Each example follows a line "<!-- theme: name -->" as a fenced TOML block.
std::map<std::string, std::string> reference_themes() {
  static const std::regex block(R"(<!-- theme: ([a-z-]+) -->\s*```toml\n([\s\S]*?)```)");
  std::string doc = test::read_file(fs::path(VK_SOURCE_DIR) / "docs" / "themes.md");
  std::map<std::string, std::string> out;
  for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
    EXPECT_TRUE(out.emplace((*it)[1].str(), (*it)[2].str()).second) << "two themes named " << (*it)[1];
  }
  return out;
}

// The dotted paths of every value that is not a table ("colors.accent").
void leaf_paths(const toml::Value& table, const std::string& prefix, std::vector<std::string>& out) {
  for (size_t i = 0; i < table.keys.size(); ++i) {
    std::string path = prefix.empty() ? table.keys[i] : prefix + "." + table.keys[i];
    if (table.items[i].is_table()) {
      leaf_paths(table.items[i], path, out);
    } else {
      out.push_back(path);
    }
  }
}

// The document as text: plain values first, then each table as a section.
void write_toml(const toml::Value& table, const std::string& name, std::string& text) {
  if (!name.empty()) text += "[" + name + "]\n";
  for (size_t i = 0; i < table.keys.size(); ++i) {
    if (!table.items[i].is_table()) text += table.keys[i] + " = " + toml::format_inline(table.items[i]).value() + "\n";
  }
  for (size_t i = 0; i < table.keys.size(); ++i) {
    if (table.items[i].is_table()) write_toml(table.items[i], name.empty() ? table.keys[i] : name + "." + table.keys[i], text);
  }
}

// The document with the value at `path` replaced by a table that no key of
// any kind accepts: a known key then fails to read, an unknown one is skipped.
std::string with_impossible_value(toml::Value doc, const std::string& path) {
  toml::Value* table = &doc;
  size_t start = 0;
  for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
    table = table->find(path.substr(start, dot - start));
  }
  toml::Value impossible = toml::make_table();
  impossible.set("zz", toml::make_integer(1));
  table->set(path.substr(start), impossible);
  std::string text;
  write_toml(doc, "", text);
  return text;
}

TEST(ReferenceThemes, EveryExampleAppliesAndWritesOnlyKnownKeys) {
  auto themes = reference_themes();
  ASSERT_THAT(themes, ::testing::SizeIs(::testing::Ge(2u)));
  test::TempDir dir;
  fs::create_directories(dir / "themes");
  fs::create_directories(dir / "fonts");
  for (const auto& [name, text] : themes) {
    SCOPED_TRACE(name);
    test::write_file(dir / "themes" / (name + ".toml"), text);
    auto parsed = parse_theme_toml(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    UiContext ctx;
    ASSERT_TRUE(apply_theme(ctx, dir / "themes", dir / "fonts", name));
    // The theme's own accent reached the look, so it was read as written.
    ASSERT_TRUE(parsed->colors.accent);
    EXPECT_EQ(ctx.style().look.selection_fill, parse_theme_color(*parsed->colors.accent).value());

    auto doc = toml::parse(text);
    ASSERT_TRUE(doc);
    std::vector<std::string> paths;
    leaf_paths(*doc, "", paths);
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
      if (path == "schema_version") continue;
      std::string broken = with_impossible_value(*doc, path);
      EXPECT_FALSE(parse_theme_toml(broken)) << path << " is not a key the theme reader knows:\n" << broken;
    }
  }
}

}  // namespace
}  // namespace vk::theme
