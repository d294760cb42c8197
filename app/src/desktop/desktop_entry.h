// Writing one argument of a desktop entry's Exec= line, so that the desktop
// starts exactly that program whatever its path holds.
#pragma once

#include <string>
#include <string_view>

namespace vk::desktop {

// The argument in double quotes with `"`, `` ` ``, `$` and `\` escaped,
// every `%` doubled (a lone one would be a field code), then escaped once
// more as a desktop-entry string value (`\` doubled; line feed, tab and
// carriage return as \n, \t, \r).
std::string desktop_entry_exec_arg(std::string_view argument);

}  // namespace vk::desktop
