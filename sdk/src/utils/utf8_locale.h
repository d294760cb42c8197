// The character type libraries find in the environment: SDL sets every
// locale category from the environment while it shows an X message box, and
// draws the program's UTF-8 texts as written only under a UTF-8 LC_CTYPE.
#pragma once

#include <string>

namespace vk::utf8_locale {

// Leaves the environment naming a UTF-8 LC_CTYPE: its own when that is one,
// else C.UTF-8 (an LC_ALL that would override it hands its value to LANG).
// The process's own locale is left as it is: a UTF-8 one while SDL makes a
// window would have it store the title in a form that X clients in the C
// locale cannot read. Returns the UTF-8 locale's name ("C" when the system
// has none); call it before any thread starts.
std::string export_utf8_ctype();

}  // namespace vk::utf8_locale
