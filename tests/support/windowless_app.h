// The application object without a window, over a data directory of the
// test's: its own UI event channel and a plugin manager over <dir>/plugins.
#pragma once

#include <filesystem>
#include <memory>

#include "shell/kova_app.h"

namespace vk::test {

std::unique_ptr<shell::KovaApp> windowless_app(const std::filesystem::path& data_dir);

}  // namespace vk::test
