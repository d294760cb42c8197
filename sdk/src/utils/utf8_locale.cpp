/*
 * Picks a UTF-8 character type by trying locales on the process itself, then restores the
 * process's locale and records the choice in environment variables alone. The environment is left
 * untouched when its own choice is UTF-8 or no candidate is.
 */
#include "utils/utf8_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace vk::utf8_locale {
namespace {

bool codeset_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The UTF-8 character type the environment names, else C.UTF-8 when the
// system has it; empty when neither.
std::string utf8_ctype(bool& from_environment) {
  from_environment = false;
  if (const char* name = std::setlocale(LC_CTYPE, ""); name != nullptr && codeset_is_utf8()) {
    from_environment = true;
    return name;
  }
  if (const char* name = std::setlocale(LC_CTYPE, "C.UTF-8"); name != nullptr && codeset_is_utf8()) return name;
  return {};
}

}  // namespace

std::string export_utf8_ctype() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied at once, since later setlocale calls may overwrite the string returned.
  const std::string previous = current != nullptr ? current : "C";
  bool from_environment = false;
  const std::string chosen = utf8_ctype(from_environment);
  std::setlocale(LC_CTYPE, previous.c_str());
  if (chosen.empty()) return "C";
  if (!from_environment) {
    // LC_ALL outranks LC_CTYPE, so it has to go; LANG ranks lowest and keeps its value for
    // categories without a variable of their own.
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') {
      ::setenv("LANG", all, 1);
      ::unsetenv("LC_ALL");
    }
    ::setenv("LC_CTYPE", chosen.c_str(), 1);
  }
  return chosen;
}

}  // namespace vk::utf8_locale
