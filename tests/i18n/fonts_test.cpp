/*
 * Checks how a fallback font is chosen for a language whose script the built-in fonts may lack.
 * One fixture fakes a Windows folder through environment variables, the other points fontconfig at
 * a private folder holding a font collection built in memory. In both,
 * add_system_font_for_language either adds one font to the FontSet and to its families or logs a
 * warning. The last test carries the result on into an ImGui atlas and looks for the glyphs.
 */
#include "i18n/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "embedded/assets.h"
#include "i18n/font_atlas.h"
#include "i18n/localisation.h"
#include "support/test_support.h"

namespace vk::i18n {
namespace {
namespace fs = std::filesystem;

using Families = std::map<FontFamily, std::vector<std::string>>;

// Font files under a Windows folder: each file holds its own name, so the
// chosen one can be told by its bytes.
class WindowsFontsTest : public ::testing::Test {
 protected:
  void put(std::string_view file) { test::write_file(windir / "Fonts" / file, file); }

  // The declaration order matters, since members are initialised in this order: windir is built
  // from dir, and win from windir.
  test::TempDir dir;
  fs::path windir = dir / "Windows";
  test::ScopedEnv win{"WINDIR", windir.string()};
  // With SystemRoot unset, WINDIR alone decides the folder. The test for SystemRoot swaps the two
  // with variables of its own.
  test::ScopedEnv root{"SystemRoot", std::nullopt};
};

TEST_F(WindowsFontsTest, PicksTheFirstCandidateOfTheLanguage) {
  struct Case {
    std::string_view lang;
    std::vector<std::string_view> present;
    std::string_view chosen;
  } cases[] = {
      {"zh-TW", {"msyh.ttc", "msjh.ttc"}, "msjh.ttc"},
      {"zh-Hant", {"msyh.ttc", "msjh.ttc"}, "msjh.ttc"},
      {"zh-hk", {"msyh.ttc", "msjh.ttc"}, "msjh.ttc"},
      {"zh-CN", {"msyh.ttc", "msjh.ttc"}, "msyh.ttc"},
      {"zh", {"msjh.ttc", "simsun.ttc"}, "msjh.ttc"},
      {"ja", {"msgothic.ttc", "meiryo.ttc"}, "meiryo.ttc"},
      {"ko", {"batang.ttc"}, "batang.ttc"},
      {"AR", {"arial.ttf", "segoeui.ttf"}, "segoeui.ttf"},
      {"he-IL", {"arial.ttf"}, "arial.ttf"},
      {"th", {"tahoma.ttf"}, "tahoma.ttf"},
      {"mr", {"mangal.ttf", "Nirmala.ttc"}, "Nirmala.ttc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    // Fonts left from the case before could be chosen instead, so the folder is emptied first.
    fs::remove_all(windir);
    for (auto f : c.present) put(f);
    test::LogCapture log;
    FontSet fonts = default_font_set();
    add_system_font_for_language(fonts, c.lang);
    const std::string name = "i18n-fallback-" + std::string(c.lang);  // as given, not lower-cased
    ASSERT_TRUE(fonts.font_data.contains(name));
    EXPECT_EQ(*fonts.font_data[name].bytes, c.chosen);
    EXPECT_EQ(fonts.font_data[name].face_index, 0);
    // The fallback goes after the built-in font in both families, so the built-in one keeps its
    // first place and the fallback only adds to it.
    EXPECT_EQ(fonts.families, (Families{{FontFamily::proportional, {"ui-sans", name}},
                                        {FontFamily::monospace, {"ui-mono", name}}}));
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(WindowsFontsTest, LanguagesOfLatinScriptNeedNothing) {
  for (auto f : {"msyh.ttc", "segoeui.ttf", "arial.ttf", "malgun.ttf"}) put(f);
  // The tags "e" and "" are shorter than a language code, and the lookup must handle them without
  // a warning.
  for (std::string_view lang : {"en", "de", "es", "fr", "it", "fil", "pt-BR", "e", ""}) {
    test::LogCapture log;
    FontSet fonts = default_font_set();
    add_system_font_for_language(fonts, lang);
    // The default set holds two fonts, so a size of 2 means nothing was added.
    EXPECT_EQ(fonts.font_data.size(), 2u) << lang;
    EXPECT_EQ(fonts.families, default_font_set().families) << lang;
    EXPECT_TRUE(log.lines().empty()) << lang;
  }
}

TEST_F(WindowsFontsTest, NoCandidateIsWarnedEachTime) {
  // A font is present, but it is not among the candidates for Japanese, so it must not be used in
  // their place.
  put("msyh.ttc");
  test::LogCapture log;
  for (int i = 0; i < 2; ++i) {
    FontSet fonts = default_font_set();
    add_system_font_for_language(fonts, "ja");
    EXPECT_EQ(fonts.font_data.size(), 2u);
  }
  EXPECT_EQ(log.messages("warning"), std::vector<std::string>(2, "i18n: no system font found for `ja`, glyphs may be missing"));
}

TEST_F(WindowsFontsTest, SystemRootStandsInForWindir) {
  test::ScopedEnv no_windir("WINDIR", std::nullopt);
  test::ScopedEnv system_root("SystemRoot", windir.string());
  put("malgun.ttf");
  // Starts from an empty set, so the family lists do not exist yet. The fallback must create them
  // and is then their single member.
  FontSet fonts;
  add_system_font_for_language(fonts, "ko");
  ASSERT_TRUE(fonts.font_data.contains("i18n-fallback-ko"));
  EXPECT_EQ(fonts.families[FontFamily::monospace], std::vector<std::string>{"i18n-fallback-ko"});
}

TEST_F(WindowsFontsTest, FollowsTheActiveLanguage) {
  test::ScopedEnv lang("VOSTEL_LANG", std::nullopt);
  test::write_file(dir / "locales" / "ko" / "main.ftl", "tab-console = 콘솔\n");
  put("batang.ttc");
  // This call makes "ko" the active language and has to come first, because
  // find_system_font_for_language takes no language and uses the active one.
  ASSERT_EQ(init_localisation("ko", dir / "locales"), "ko");
  FontSet fonts = default_font_set();
  find_system_font_for_language(fonts);
  EXPECT_TRUE(fonts.font_data.contains("i18n-fallback-ko"));
}

// ---- fontconfig, on a font folder of the test's own ----

std::string be32(uint32_t v) {
  // Highest byte first, as TrueType files store numbers: 0x00010000 becomes the bytes 00 01 00 00.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
uint32_t get32(const std::string& s, size_t at) {
  // Where char is signed, a byte of 0x80 or more would turn negative and fill the upper bits with
  // ones, so each byte passes through unsigned char first.
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 | static_cast<unsigned char>(s[at + 3]);
}

// A TrueType collection of the fonts, in order: each font's tables are moved
// as they are and its table directory is pointed at their new place.
std::string make_collection(const std::vector<std::string>& fonts) {
  // The collection header takes 12 bytes plus a 4-byte offset for each font, which makes 20 for
  // two fonts. The offsets are appended to out in the loop while the fonts gather in body.
  const size_t header = 12 + 4 * fonts.size();
  std::string out = "ttcf" + be32(0x00010000) + be32(static_cast<uint32_t>(fonts.size()));
  std::string body;
  for (const std::string& font : fonts) {
    while ((header + body.size()) % 4 != 0) body.push_back('\0');
    // Where this font will start in the finished file. It has to be taken after the padding, which
    // keeps the start on a multiple of 4.
    const uint32_t base = static_cast<uint32_t>(header + body.size());
    out += be32(base);
    std::string moved = font;
    // The number of tables is a 16-bit value, high byte first, at bytes 4 and 5 of the font.
    const size_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (size_t i = 0; i < tables; ++i) {
      // The table directory starts at byte 12 with 16 bytes per table, and a table's offset sits 8
      // bytes into its record: at byte 20 for the first table and 36 for the second.
      const size_t field = 12 + 16 * i + 8;
      // Table offsets count from the start of the file, not of the font, so each grows by base.
      // The old value is read from the unchanged font.
      moved.replace(field, 4, be32(get32(font, field) + base));
    }
    body += moved;
  }
  return out + body;
}

class FontconfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This configuration lists a single font folder, so fonts installed on the machine cannot
    // affect the result, and the cache stays in the temporary folder too.
    test::write_file(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + (dir / "fonts").string() +
                                             "</dir>\n<cachedir>" + (dir / "cache").string() +
                                             "</cachedir>\n</fontconfig>\n");
    // DejaVu Sans covers Hebrew; DejaVu Sans Mono does not: the Hebrew face is the second.
    collection = make_collection({std::string(*assets::find("fonts/DejaVuSansMono.ttf")),
                                  std::string(*assets::find("fonts/DejaVuSans.ttf"))});
    test::write_file(dir / "fonts" / "pair.ttc", collection);
  }

  test::TempDir dir;
  // With both Windows variables unset there is no Windows folder to search, which leaves the
  // choice to fontconfig.
  test::ScopedEnv win{"WINDIR", std::nullopt};
  test::ScopedEnv root{"SystemRoot", std::nullopt};
  test::ScopedEnv config{"FONTCONFIG_FILE", (dir / "fonts.conf").string()};
  std::string collection;
};

TEST_F(FontconfigTest, FindsTheFaceThatCoversTheLanguage) {
  FontSet fonts = default_font_set();
  add_system_font_for_language(fonts, "he");
  ASSERT_TRUE(fonts.font_data.contains("i18n-fallback-he"));
  const FontData& he = fonts.font_data["i18n-fallback-he"];
  // Faces count from 0, so this is DejaVu Sans, the second font of the pair. Taking the first face
  // unasked would give the Mono font, which has no Hebrew.
  EXPECT_EQ(he.face_index, 1);
  // The bytes are the whole collection, not one font cut out of it, so they are of use only
  // together with face_index.
  EXPECT_EQ(*he.bytes, collection);
  EXPECT_EQ(fonts.families[FontFamily::proportional], (std::vector<std::string>{"ui-sans", "i18n-fallback-he"}));
}

TEST_F(FontconfigTest, WarnsWhenNoFontCoversTheLanguage) {
  test::LogCapture log;
  FontSet fonts = default_font_set();
  add_system_font_for_language(fonts, "zh-TW");
  EXPECT_EQ(fonts.font_data.size(), 2u);
  EXPECT_EQ(log.messages("warning"),
            std::vector<std::string>{"i18n: no system font found for `zh-TW`, glyphs may be missing"});
}

TEST_F(FontconfigTest, TheAtlasDrawsTheLanguagesGlyphsFromTheFallbackFace) {
  constexpr ImWchar kAlef = 0x05D0;
  FontSet fonts = default_font_set();
  {
    // This first atlas is the control: it shows that the built-in fonts have no Alef, so finding
    // the glyph later proves that it came from the fallback.
    ImFontAtlas atlas;
    ImFont* font = add_font_family(atlas, fonts, FontFamily::proportional, 16.0f);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(atlas.Build());
    // FindGlyphNoFallback returns null for a missing glyph. Plain FindGlyph would return the
    // replacement glyph and hide the gap.
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr);  // "…" in the UI's texts
    EXPECT_EQ(font->FindGlyphNoFallback(kAlef), nullptr);
  }
  add_system_font_for_language(fonts, "he");
  // These bytes are no font at all. Adding the family must skip this entry and still give a usable
  // result from the others.
  fonts.font_data["not-a-font"] = FontData{std::make_shared<const std::string>("junk"), 0, "ja"};
  fonts.families[FontFamily::proportional].push_back("not-a-font");
  ImFontAtlas atlas;
  ImFont* font = add_font_family(atlas, fonts, FontFamily::proportional, 16.0f);
  ImFont* mono = add_font_family(atlas, fonts, FontFamily::monospace, 14.0f);
  // The glyph tables exist only after Build, so the lookups have to follow it.
  ASSERT_TRUE(atlas.Build());
  EXPECT_EQ(atlas.Fonts.Size, 2);  // the fallback merges, the broken font is left out
  EXPECT_NE(font->FindGlyphNoFallback(kAlef), nullptr);
  EXPECT_NE(mono->FindGlyphNoFallback(kAlef), nullptr);
}

}  // namespace
}  // namespace vk::i18n
