// The user's preferred UI languages, most preferred first, as BCP 47 style
// tags ("fr-CA"). Linux reads LANGUAGE (a colon-separated list), then the
// first of LC_ALL, LC_MESSAGES and LANG that is set; "C" and "POSIX" name no
// language.
#pragma once

#include <string>
#include <vector>

namespace vk::platform {

std::vector<std::string> preferred_ui_languages();

}  // namespace vk::platform
