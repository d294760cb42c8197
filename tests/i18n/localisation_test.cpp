/*
 * Runs start-up and language choice against a temporary locales folder and a controlled
 * environment. The override variable is considered first, then the configured language, then the
 * system's, with English as the last resort. Files in the folder are layered over the embedded
 * messages, and a folder can add a language of its own. The chosen language is shared state that
 * later lookups and the language list read, so the tests initialise first and query afterwards.
 */
#include "i18n/localisation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "embedded/assets.h"
#include "i18n/catalogue.h"
#include "i18n/lookup.h"
#include "support/test_support.h"
#include "vk/platform/ui_languages.h"

namespace vk::i18n {
namespace {
namespace fs = std::filesystem;

// Every test starts with no language in the environment and its own locales folder.
class LocalisationTest : public ::testing::Test {
 protected:
  // The fixture only names this folder and does not create it, so tests that write nothing also
  // cover start-up without one.
  fs::path locales() const { return dir / "locales"; }
  void write(std::string_view rel, std::string_view text) const { test::write_file(locales() / rel, text); }

  test::TempDir dir;
  // All five variables are cleared because the locale of the machine running the tests would
  // otherwise decide the "auto" cases.
  test::ScopedEnv vostel_lang{"VOSTEL_LANG", std::nullopt};
  test::ScopedEnv language{"LANGUAGE", std::nullopt};
  test::ScopedEnv lc_all{"LC_ALL", std::nullopt};
  test::ScopedEnv lc_messages{"LC_MESSAGES", std::nullopt};
  test::ScopedEnv lang{"LANG", std::nullopt};
};

TEST_F(LocalisationTest, ChoosesTheLanguage) {
  struct Case {
    // No value leaves the variable unset, while "" sets it to an empty text. Both must let the
    // configured language through.
    std::optional<std::string> vostel_lang;
    std::string configured;
    std::optional<std::string> system;  // LANG
    std::string want;
  } cases[] = {
      {"fr", "de", std::nullopt, "fr"},
      {" IT ", "de", std::nullopt, "it"},
      {"pt", "de", "es_ES.UTF-8", "en"},  // an unknown override gives English, not the others
      {"", "de", std::nullopt, "de"},
      {" auto ", "de", std::nullopt, "de"},
      {std::nullopt, "DE", std::nullopt, "de"},
      {std::nullopt, " es ", std::nullopt, "es"},
      {std::nullopt, "xx", "fr_CA.UTF-8", "fr"},  // unknown configured: the system's
      {std::nullopt, "auto", "de_AT@euro", "de"},
      {std::nullopt, "AUTO", "zh_CN.UTF-8", "en"},
      {std::nullopt, "auto", "C.UTF-8", "en"},
      {std::nullopt, "auto", std::nullopt, "en"},
  };
  for (const auto& c : cases) {
    // Both guards must be in place before init_localisation reads the environment, and they last
    // for one row only.
    test::ScopedEnv v("VOSTEL_LANG", c.vostel_lang);
    test::ScopedEnv l("LANG", c.system);
    EXPECT_EQ(init_localisation(c.configured, locales()), c.want)
        << c.vostel_lang.value_or("-") << " / " << c.configured << " / " << c.system.value_or("-");
    // The returned code and the stored one are checked separately, because lookups depend on the
    // stored one.
    EXPECT_EQ(i18n_current_language(), c.want);
  }
}

TEST_F(LocalisationTest, SystemLanguagesFollowTheLocaleVariables) {
  struct Case {
    // In the first row LANGUAGE is split at the colon and LC_ALL follows it, while LANG is left
    // out because LC_ALL already decided. In the third row empty values count as unset, so LANG is
    // reached and "pt_BR.UTF-8@x" loses its charset and modifier to give "pt-BR".
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::vector<std::string> want;
  } cases[] = {
      {"fr_CA:de", "it_IT.UTF-8", std::nullopt, "es_ES", {"fr-CA", "de", "it-IT"}},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "es_ES.UTF-8", {"de-DE"}},
      {"", "", "", "pt_BR.UTF-8@x", {"pt-BR"}},
      {std::nullopt, "C", "de_DE", std::nullopt, {}},  // LC_ALL wins, and C names no language
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    test::ScopedEnv a("LANGUAGE", c.language), b("LC_ALL", c.lc_all), d("LC_MESSAGES", c.lc_messages),
        e("LANG", c.lang);
    EXPECT_EQ(platform::preferred_ui_languages(), c.want) << c.language.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST_F(LocalisationTest, TheFirstSystemLanguageDecides) {
  // Nothing matches pt_BR here, and the result is English although German, the second choice, is
  // shipped.
  test::ScopedEnv l("LANGUAGE", "pt_BR:de_DE");
  EXPECT_EQ(init_localisation("auto", locales()), "en");
}

TEST_F(LocalisationTest, UserFilesOverrideShippedMessagesInNameOrder) {
  // b.ftl is written before a.ftl, so loading in order of creation would end with "Aus a". In name
  // order b.ftl comes last and wins.
  write("de/b.ftl", "tab-console = Aus b\n");
  write("de/a.ftl", "tab-console = Aus a\ntab-about = Eigenes Über\n");
  // This file and the next two set the same message, so reading one of them after b.ftl would
  // change the result. Only names ending in exactly ".ftl", directly in the language folder,
  // count.
  write("de/c.FTL", "tab-console = Großbuchstaben zählen nicht\n");
  write("de/d.ftl.txt", "tab-console = auch nicht\n");
  write("de/sub/e.ftl", "tab-console = Unterordner zählen nicht\n");
  write("en/extra.ftl", "only-in-user-english = From a user file\n");
  EXPECT_EQ(init_localisation("de", locales()), "de");
  EXPECT_EQ(i18n_text("tab-console"), "Aus b");
  // Overriding works per message: b.ftl does not set this one, so the text from a.ftl stays, and
  // messages in neither file keep the shipped text.
  EXPECT_EQ(i18n_text("tab-about"), "Eigenes Über");
  EXPECT_EQ(i18n_text("tab-settings"), "Einstellungen");
  EXPECT_EQ(i18n_text("only-in-user-english"), "From a user file");  // through the English fallback
}

TEST_F(LocalisationTest, BrokenUserFilesAreWarnedOncePerRun) {
  test::LogCapture log;
  // The first message is good, and the two broken lines after it count as one parse error.
  write("en/broken.ftl", "tab-console = Mended\nbroken = { $x\n!!!\n");
  const std::string name = (locales() / "en" / "broken.ftl").string();
  EXPECT_EQ(init_localisation("auto", locales()), "en");
  // Switching back and forth needs the English messages again and again, yet the warning must not
  // be repeated.
  EXPECT_EQ(choose_ui_language("auto"), "en");
  EXPECT_EQ(choose_ui_language("de"), "de");
  EXPECT_EQ(i18n_text("discord-link-code"), "Code:");
  EXPECT_EQ(choose_ui_language("auto"), "en");
  EXPECT_EQ(i18n_text("tab-console"), "Mended");  // what parsed is used
  // Comparing the whole list catches a repeated warning as well as a missing one.
  EXPECT_EQ(log.messages("warning"), std::vector<std::string>{"i18n: " + name + ": 1 parse error(s)"});
}

TEST_F(LocalisationTest, AnAddedLanguageWithoutReadableFilesGivesEnglish) {
  test::LogCapture log;
  // The bytes FF and FE never occur in UTF-8. In the next file C3 opens a two-byte character, but
  // a line feed follows. Both files are refused whole, which leaves Portuguese without messages.
  write("pt/a.ftl", "tab-console = \xFF\xFE\n");
  write("pt/b.ftl", "tab-about = \xC3\n");
  EXPECT_EQ(init_localisation("pt", locales()), "en");
  EXPECT_EQ(i18n_text("tab-console"), "Console");
  const std::string a = (locales() / "pt" / "a.ftl").string(), b = (locales() / "pt" / "b.ftl").string();
  EXPECT_EQ(log.messages("warning"), (std::vector<std::string>{"i18n: " + a + ": stream did not contain valid UTF-8",
                                                               "i18n: " + b + ": stream did not contain valid UTF-8"}));
}

TEST_F(LocalisationTest, AMessageFileThatIsAFifoIsSkippedWithoutWaiting) {
  test::LogCapture log;
  write("en/a.ftl", "tab-console = Mended\n");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the file type
  // has to be found out without such an open. The write above comes first because mkfifo needs the
  // "en" folder to exist.
  ASSERT_EQ(::mkfifo((locales() / "en" / "b.ftl").c_str(), 0600), 0);
  EXPECT_EQ(init_localisation("en", locales()), "en");
  EXPECT_EQ(i18n_text("tab-console"), "Mended");
  EXPECT_EQ(log.messages("warning"),
            std::vector<std::string>{"i18n: " + (locales() / "en" / "b.ftl").string() + ": not a regular file"});
}

TEST_F(LocalisationTest, AUserLanguageFolderAddsALanguage) {
  write("pt/main.ftl", "tab-console = Consola\n");
  // The request names a region, but only a "pt" folder exists, so the bare language is chosen and
  // returned.
  EXPECT_EQ(init_localisation("pt-BR", locales()), "pt");
  EXPECT_EQ(i18n_text("tab-console"), "Consola");
  EXPECT_EQ(i18n_text("tab-about"), "About");
}

TEST_F(LocalisationTest, LanguageListFromManifestAndFolders) {
  // Only this folder adds a row, even though it is empty. "DE" repeats a shipped language, "not a
  // tag" does not parse, and the last two entries are files.
  fs::create_directories(locales() / "pt");
  fs::create_directories(locales() / "DE");
  fs::create_directories(locales() / "not a tag");
  test::write_file(locales() / "pt.txt", "");
  test::write_file(locales() / "ko", "a file, not a folder");
  // parse_locales_manifest takes no arguments, so it learns of the folder through this call.
  init_localisation("auto", locales());
  // Shipped rows keep the manifest's order and the added one follows. Having no manifest entry,
  // "pt" uses its code as its name, has no text direction and counts as a draft.
  const std::vector<LocaleMeta> want = {
      {"en", "English", "ltr", "reviewed"}, {"de", "Deutsch", "ltr", "draft"},  {"fr", "Français", "ltr", "draft"},
      {"it", "Italiano", "ltr", "draft"},   {"es", "Español", "ltr", "draft"}, {"pt", "pt", "", "draft"},
  };
  EXPECT_EQ(parse_locales_manifest(), want);
  // Only the shipped rows without a folder, or before start-up.
  EXPECT_EQ(locales_from_manifest(*assets::find("locales/locales.toml"), std::nullopt),
            std::vector<LocaleMeta>(want.begin(), want.end() - 1));
}

TEST(LocalesManifest, ReadingRules) {
  test::LogCapture log;
  // Unknown keys are ignored, a language that is not shipped is dropped without a warning, and
  // absent optional keys become empty texts. "IT" passes the shipped check despite its case and
  // keeps its spelling.
  auto rows = locales_from_manifest(
      "[[locale]]\ncode = \"de\"\nname = \"Deutsch\"\nextra = 1\n"
      "[[locale]]\ncode = \"xx\"\nname = \"Not shipped\"\nstatus = \"reviewed\"\n"
      "[[locale]]\ncode = \"IT\"\nname = \"Italiano\"\n",
      std::nullopt);
  EXPECT_EQ(rows, (std::vector<LocaleMeta>{{"de", "Deutsch", "", ""}, {"IT", "Italiano", "", ""}}));
  EXPECT_TRUE(log.messages("warning").empty());

  // Each of these texts loses all its rows and gives exactly one warning.
  const char* invalid[] = {
      "[[locale]]\ncode = \"de\"\n",                                  // no name
      "[[locale]]\ncode = \"de\"\ncode = \"fr\"\nname = \"x\"\n",     // a key twice
      "[[locale]]\ncode = 5\nname = \"x\"\n",                          // wrong type
      "[[locale]\n",                                                  // not TOML
  };
  for (const char* text : invalid) {
    // A new capture for each text keeps the count of one from adding up over the loop.
    test::LogCapture warned;
    EXPECT_TRUE(locales_from_manifest(text, std::nullopt).empty()) << text;
    // This has to stop the test on failure, since the next line reads the first warning.
    ASSERT_EQ(warned.messages("warning").size(), 1u) << text;
    EXPECT_TRUE(warned.messages("warning")[0].starts_with("locales.toml is invalid: ")) << text;
  }
  EXPECT_TRUE(locales_from_manifest("# no rows\n", std::nullopt).empty());
}

}  // namespace
}  // namespace vk::i18n
