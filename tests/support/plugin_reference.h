// The example plugins of docs/plugins.md, as the reference tests load them:
// each follows a line "<!-- example: name -->" as a fenced Lua block, and the
// other files of its folder each follow a line
// "<!-- example-file: name path/in/the/folder -->" as a fenced block.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "plugins/manager.h"
#include "support/plugin_harness.h"
#include "support/test_support.h"

namespace vk::test {

inline std::string plugin_reference_text() {
  return read_file(std::filesystem::path(VK_SOURCE_DIR) / "docs" / "plugins.md");
}

inline std::map<std::string, std::string> plugin_reference_examples() {
  static const std::regex block(R"(<!-- example: ([a-z-]+) -->\s*```lua\n([\s\S]*?)```)");
  std::map<std::string, std::string> out;
  std::string doc = plugin_reference_text();
  for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
    EXPECT_TRUE(out.emplace((*it)[1].str(), (*it)[2].str()).second) << "two examples named " << (*it)[1];
  }
  return out;
}

// The other files of the example `name`, by their path in its folder.
inline std::map<std::string, std::string> plugin_reference_example_files(const std::string& name) {
  static const std::regex block(R"(<!-- example-file: ([a-z-]+) ([^ ]+) -->\s*```[a-z]*\n([\s\S]*?)```)");
  std::map<std::string, std::string> out;
  std::string doc = plugin_reference_text();
  for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
    if ((*it)[1].str() == name) out.emplace((*it)[2].str(), (*it)[3].str());
  }
  return out;
}

// Loads the example, with its other files, as the plugin `slug`; fails the
// test when it did not start.
inline void load_reference_example(PluginHarness& h, const std::string& slug) {
  auto all = plugin_reference_examples();
  auto found = all.find(slug);
  ASSERT_NE(found, all.end()) << "docs/plugins.md has no example " << slug;
  for (const auto& [path, text] : plugin_reference_example_files(slug)) write_file(h.plugins_dir() / slug / path, text);
  h.add_plugin(slug, found->second);
  h.load({slug});
  const plugins::LoadedPlugin* record = plugins::find_plugin(h.manager, slug);
  ASSERT_TRUE(record != nullptr && record->enabled) << ::testing::PrintToString(h.lines());
}

}  // namespace vk::test
