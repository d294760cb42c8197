#include "utils/utf8_locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cstdlib>
#include <cwchar>

#include "support/test_support.h"

namespace vk::utf8_locale {
namespace {

// The character an UTF-8 "é" reads as under the current LC_CTYPE; 0 when it
// does not read as one character.
wchar_t e_acute() {
  std::mbstate_t state{};
  wchar_t out = 0;
  size_t n = std::mbrtowc(&out, "\xc3\xa9", 2, &state);
  return n == 2 ? out : 0;
}

// What SDL does around an X message box: every category set from the
// environment; the character type it then has.
std::string codeset_from_environment() {
  std::string before = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "");
  std::string codeset = nl_langinfo(CODESET);
  wchar_t e = e_acute();
  std::setlocale(LC_ALL, before.c_str());
  return e == L'\u00e9' ? codeset : codeset + " without an e acute";
}

TEST(Utf8Locale, TheEnvironmentNamesAUtf8CharacterType) {
  struct Case {
    const char* lc_all;
    const char* lang;
    const char* expected;
    const char* lang_after;  // LANG once the call is done
  };
  const Case cases[] = {
      {nullptr, "C", "C.UTF-8", "C"},
      {nullptr, nullptr, "C.UTF-8", nullptr},
      {"POSIX", nullptr, "C.UTF-8", "POSIX"},  // LC_ALL would override LC_CTYPE: it becomes LANG
      {nullptr, "C.utf8", "C.utf8", "C.utf8"},  // the environment's own
      {"C.UTF-8", "C", "C.UTF-8", "C"},        // LC_ALL first
  };
  auto value = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " / " + (c.lang ? c.lang : "-"));
    std::setlocale(LC_ALL, "C");
    test::ScopedEnv all("LC_ALL", value(c.lc_all)), ctype("LC_CTYPE", std::nullopt), lang("LANG", value(c.lang));
    EXPECT_EQ(export_utf8_ctype(), c.expected);
    EXPECT_EQ(codeset_from_environment(), "UTF-8");
    EXPECT_EQ(env("LANG"), value(c.lang_after));
    // The process's own locale stays as it was.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  // A LANG the system does not have leaves LC_ALL from the environment
  // failing whatever LC_CTYPE says; the character type alone is still UTF-8.
  test::ScopedEnv all("LC_ALL", std::nullopt), ctype("LC_CTYPE", std::nullopt), lang("LANG", "xx_YY.ISO-8859-1");
  EXPECT_EQ(export_utf8_ctype(), "C.UTF-8");
  EXPECT_NE(std::setlocale(LC_CTYPE, ""), nullptr);
  EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace vk::utf8_locale
