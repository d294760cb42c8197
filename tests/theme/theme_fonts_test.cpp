#include "theme/theme_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/test_support.h"
#include "theme/apply_theme.h"

namespace vk::theme {
namespace {

TEST(ThemeFonts, OneAtlasFontPerSizeAndFamily) {
  UiContext ctx;
  ImFontAtlas atlas;
  ThemeFonts fonts = build_theme_fonts(atlas, ctx.fonts, ctx.style());
  ASSERT_TRUE(fonts.body && fonts.heading && fonts.small && fonts.monospace);
  EXPECT_EQ(fonts.button, fonts.body);  // same size and family
  EXPECT_NE(fonts.monospace, fonts.small);
  ASSERT_TRUE(atlas.Build());
  EXPECT_EQ(fonts.heading->FontSize, ctx.style().heading.size);
  EXPECT_EQ(fonts.monospace->FontSize, ctx.style().monospace.size);
  EXPECT_EQ(atlas.Fonts.Size, 4);

  // Building again starts from an empty atlas.
  build_theme_fonts(atlas, ctx.fonts, ctx.style());
  EXPECT_EQ(atlas.Fonts.Size, 4);
}

TEST(ThemeFonts, RebuildOnlyForNewDefinitionsOrSizes) {
  test::TempDir dir;
  test::write_file(dir / "themes" / "sized.toml", "schema_version = 2\n[typography]\nheading = 30\n");
  test::write_file(dir / "themes" / "plain.toml", "[colors]\nwindow_bg = \"#101010\"\n");
  UiContext ctx;
  FontBuildKey key;
  EXPECT_TRUE(key.update(ctx.fonts, ctx.style()));
  EXPECT_FALSE(key.update(ctx.fonts, ctx.style()));

  // The opacity slider applies the same theme again and again: nothing to rebuild.
  ASSERT_TRUE(apply_theme(ctx, dir / "themes", dir / "fonts", "Dark"));
  set_window_opacity(ctx, 0.7f);
  ASSERT_TRUE(apply_theme(ctx, dir / "themes", dir / "fonts", "plain"));
  EXPECT_FALSE(key.update(ctx.fonts, ctx.style()));

  ASSERT_TRUE(apply_theme(ctx, dir / "themes", dir / "fonts", "sized"));
  EXPECT_TRUE(key.update(ctx.fonts, ctx.style()));

  test::write_file(dir / "fonts" / "Own.ttf", "not really a font");
  test::write_file(dir / "themes" / "font.toml", "font = \"Own\"\n");
  ASSERT_TRUE(apply_theme(ctx, dir / "themes", dir / "fonts", "font"));
  EXPECT_TRUE(key.update(ctx.fonts, ctx.style()));
  // Data that is no font is skipped when baking, never handed on.
  ImFontAtlas atlas;
  EXPECT_TRUE(build_theme_fonts(atlas, ctx.fonts, ctx.style()).body);
}

// The status line starts with an hourglass the bundled face lacks: it is
// painted into the atlas so it never shows as a replacement box.
TEST(ThemeFonts, TheHourglassIsDrawnWhereNoFontHasIt) {
  UiContext ctx;
  ImFontAtlas atlas;
  ThemeFonts fonts = build_theme_fonts(atlas, ctx.fonts, ctx.style());
  for (ImFont* font : {fonts.body, fonts.monospace, fonts.heading}) {
    const ImFontGlyph* glyph = font->FindGlyphNoFallback(0x231B);
    ASSERT_NE(glyph, nullptr) << font->FontSize;
    EXPECT_GT(glyph->AdvanceX, glyph->X1 - glyph->X0);
    EXPECT_GT(glyph->Y1, glyph->Y0);
    EXPECT_LE(glyph->Y1, font->FontSize);
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  const ImFontGlyph* glyph = fonts.body->FindGlyphNoFallback(0x231B);
  int x0 = static_cast<int>(glyph->U0 * width), x1 = static_cast<int>(glyph->U1 * width);
  int y0 = static_cast<int>(glyph->V0 * height), y1 = static_cast<int>(glyph->V1 * height);
  auto alpha = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * width + x) * 4 + 3]; };
  // Full at the top bar, clear in the corners beside the waist.
  EXPECT_EQ(alpha((x0 + x1) / 2, y0), 255);
  EXPECT_EQ(alpha((x0 + x1) / 2, (y0 + y1) / 2), 255);
  EXPECT_EQ(alpha(x0, (y0 + y1) / 2), 0);
  EXPECT_EQ(alpha(x1 - 1, (y0 + y1) / 2), 0);
}

}  // namespace
}  // namespace vk::theme
