// A fake home folder for the tests of this suite: HOME and the XDG folders
// point into a fresh temporary folder, so the Documents folder and the Steam
// roots are the test's own.
#pragma once

#include <filesystem>

#include "support/test_support.h"

namespace vk::test {

struct FakeHome {
  TempDir root;
  ScopedEnv home{"HOME", (root / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (root / "home/.local/share").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (root / "home/.config").string()};
  ScopedEnv docs{"XDG_DOCUMENTS_DIR", std::nullopt};

  std::filesystem::path home_dir() const { return root / "home"; }
  std::filesystem::path operator/(std::string_view rel) const { return root / rel; }
};

}  // namespace vk::test
