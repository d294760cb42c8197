/*
 * Looks up messages by id in the active language, with English as the fallback, and checks what
 * happens when an id or an argument is missing. Most tests first choose a language through the
 * fixture and then query the shared active language. Warnings are captured to show that each
 * problem is reported once. The last test changes the language while other threads look up texts.
 */
#include "i18n/lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/test_support.h"

namespace vk::i18n {
namespace {
namespace fs = std::filesystem;

class LookupTest : public ::testing::Test {
 protected:
  // Works only with codes that start-up returns unchanged, such as "de". A failed assertion here
  // leaves this helper but not the calling test.
  void use(std::string_view configured) { ASSERT_EQ(init_localisation(configured, locales), configured); }

  test::TempDir dir;
  // Built from dir, so it must be declared after it.
  fs::path locales = dir / "locales";
  // Only the override needs clearing: it would win over the configured language, while the
  // system's variables do not matter once a known language is configured.
  test::ScopedEnv vostel_lang{"VOSTEL_LANG", std::nullopt};
};

TEST_F(LookupTest, AnswersInEnglishBeforeStartUp) { EXPECT_EQ(i18n_text("tab-console"), "Console"); }

TEST_F(LookupTest, ActiveLanguageThenEnglish) {
  test::LogCapture log;
  use("es");
  EXPECT_EQ(i18n_text("tab-console"), "Consola");
  EXPECT_EQ(i18n_text("discord-link-code"), "Code:");  // Spanish lacks the account-link texts
  EXPECT_EQ(i18n_text_with_args("settings-set-value", {{"value", "20"}}), "Poner en 20");
  EXPECT_TRUE(log.messages("warning").empty());
}

TEST_F(LookupTest, ArgumentsAndAttributes) {
  // An attribute is addressed as the message id, a dot and the attribute name, and takes arguments
  // just as a value does.
  test::write_file(locales / "en" / "x.ftl", "with-attr = Value\n    .tooltip = Hover { $who }\n    .plain = Plain\n");
  use("en");
  EXPECT_EQ(i18n_text_with_args("settings-set-value", {{"value", "20"}}), "Set 20");
  EXPECT_EQ(i18n_text_with_args("install-modal-page-install-modal-of-total-pages", {{"page", "2"}, {"total_pages", "7"}}),
            "Page 2 of 7");
  EXPECT_EQ(i18n_text("with-attr"), "Value");
  EXPECT_EQ(i18n_text("with-attr.plain"), "Plain");
  EXPECT_EQ(i18n_text_with_args("with-attr.tooltip", {{"who", "me"}}), "Hover me");
}

TEST_F(LookupTest, MissingIdsComeBackAsTheIdWarnedOnce) {
  test::LogCapture log;
  use("de");
  // Repeating the lookups shows that the warning is given once per key. A missing attribute counts
  // as a key of its own, apart from its message.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i18n_text("no-such-id"), "no-such-id");
    EXPECT_EQ(i18n_text("tab-console.no-such-attribute"), "tab-console.no-such-attribute");
  }
  EXPECT_EQ(log.messages("warning"), (std::vector<std::string>{"i18n: missing key `no-such-id`",
                                                               "i18n: missing key `tab-console.no-such-attribute`"}));
}

TEST_F(LookupTest, AMissingArgumentIsRenderedAndWarnedOnce) {
  test::LogCapture log;
  use("en");
  // The variable stays visible in the text, written without the inner spaces that the message file
  // has.
  EXPECT_EQ(i18n_text("settings-set-value"), "Set {$value}");
  EXPECT_EQ(i18n_text("settings-set-value"), "Set {$value}");
  EXPECT_EQ(log.messages("warning"),
            std::vector<std::string>{"i18n: en: formatting settings-set-value: Unknown variable: $value"});
}

TEST_F(LookupTest, PickerLabels) {
  const LocaleMeta german{"de", "Deutsch", "ltr", "draft"};
  const LocaleMeta pt{"pt", "pt", "", "draft"};
  struct Case {
    std::string_view active;
    // A row counts as a draft unless its status is "reviewed" in any case, so an empty status gets
    // the suffix too. The code "en" is exempt whatever its status.
    LocaleMeta row;
    std::string_view label;
  } cases[] = {
      {"en", german, "Deutsch (draft)"},
      {"de", german, "Deutsch (Entwurf)"},
      {"fr", german, "Deutsch (brouillon)"},
      {"en", pt, "pt (draft)"},
      {"en", {"en", "English", "", "draft"}, "English"},
      {"de", {"it", "Italiano", "ltr", "Reviewed"}, "Italiano"},
      {"en", {"EN", "English (upper)", "", ""}, "English (upper) (draft)"},  // only "en" exactly
  };
  for (const auto& c : cases) {
    // The suffix is a message in the active language, so each row has to switch before asking for
    // the label.
    use(c.active);
    EXPECT_EQ(language_picker_labels(c.row), c.label) << c.active << " " << c.row.code;
  }
}

// Lookups on other threads never see half a language change.
TEST_F(LookupTest, LookupsRunWhileTheLanguageChanges) {
  use("en");
  // Declared before the threads, so that both atomics outlive them if the test leaves early.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::jthread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        std::string s = i18n_text_with_args("settings-set-value", {{"value", "1"}});
        // These are the complete English, German and French texts. Anything else, such as the bare
        // id, means that a lookup saw an unfinished change.
        if (s != "Set 1" && s != "Auf 1 setzen" && s != "Régler sur 1") ++bad;
      }
    });
  }
  // Cycles through German, French and English, ending with English at i = 29.
  for (int i = 0; i < 30; ++i) choose_ui_language(i % 3 == 0 ? "de" : i % 3 == 1 ? "fr" : "en");
  stop = true;
  // Destroying the threads joins them, so the count is final when it is read. The flag must be set
  // first, because the loops watch nothing else and the join would wait forever.
  readers.clear();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace vk::i18n
