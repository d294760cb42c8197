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

}  // namespace
}  // namespace vk::theme
