// Runs Lua expressions inside a real plugin and reads back what each gave,
// so a table of cases can state a host function's results and errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::test {

struct LuaCase {
  std::string expression;  // Lua; its value goes through tostring
  std::string expected;    // that text, or "error: <message>"
};

// Shared by every expression: hex(s) gives the lower-case hex digits of s.
inline constexpr const char* kLuaEvalPrelude = R"(
local function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end)) end
)";

inline std::vector<std::string> eval_in_plugin(const std::vector<std::string>& expressions,
                                               const std::string& prelude = {}) {
  PluginHarness h;
  std::string body = std::string(kLuaEvalPrelude) + prelude;
  for (const auto& e : expressions) {
    body += "do local ok, v = pcall(function() return " + e +
            " end)\n"
            "  vostel.log(ok and ('ok ' .. tostring(v)) or ('error: ' .. tostring(v))) end\n";
  }
  h.add_plugin("t", "return { on_load = function()\n" + body + "\nend }", "T");
  h.load({"t"});
  EXPECT_TRUE(plugins::find_plugin(h.manager, "t")->enabled) << "the plugin did not start";
  std::vector<std::string> out;
  for (auto& line : h.lines()) {
    std::string text = line.substr(4);  // "[T] "
    out.push_back(text.starts_with("ok ") ? text.substr(3) : text);
  }
  return out;
}

inline void expect_cases(const std::vector<LuaCase>& cases, const std::string& prelude = {}) {
  std::vector<std::string> expressions;
  for (const auto& c : cases) expressions.push_back(c.expression);
  auto got = eval_in_plugin(expressions, prelude);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].expression;
}

}  // namespace vk::test
