// A plugin whose `step` callback runs the Lua function of that name from the
// `steps` table the test gives; `out(v)` logs tostring(v). Each step returns
// the lines it logged, so a test can drive a plugin between its own checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugins/dispatch.h"
#include "support/plugin_harness.h"

namespace vk::test {

class StepPlugin {
 public:
  PluginHarness h;

  explicit StepPlugin(const std::string& steps) {
    h.add_plugin("p",
                 "local function out(v) vostel.log(tostring(v)) end\nlocal steps = {\n" + steps +
                     "\n}\nreturn { step = function(name) steps[name]() end }",
                 "P");
  }
  void load() {
    h.load({"p"});
    (void)h.lines();
  }
  std::vector<std::string> step(std::string_view name) {
    plugins::call_plugin_callback_with_args(h.manager, "p", "step", name);
    std::vector<std::string> out;
    for (auto& line : h.lines()) out.push_back(line.substr(4));  // "[P] "
    return out;
  }
  // The Documents folder of the plugin's home.
  std::filesystem::path documents() const { return h.data_dir() / "Documents"; }
};

}  // namespace vk::test
