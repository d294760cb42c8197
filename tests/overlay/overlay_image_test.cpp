/*
 * Checks how image data becomes frames ready to paint: premultiplied 32-bit pixels, a delay for
 * each frame and their total time. Most tests write a GIF or PNG into a temporary directory and
 * load it again; most of the broken data goes straight to decode_overlay_image, and the frame
 * choice works on an image filled in by hand. Each GIF frame is drawn in one flat colour, so a
 * single pixel tells which frame or patch it came from.
 */
#include <cairo.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>

#include "overlay/overlay_image.h"
#include "support/test_support.h"

namespace vk::overlay {
namespace {

// Writes GIFs with giflib's encoder: every frame covers the whole canvas in
// one palette index (0 red, 1 green, 2 blue, 3 transparent where asked).
struct GifFrame {
  int delay_cs = 5;
  int fill = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  int disposal = DISPOSAL_UNSPECIFIED;
  int left = 0, top = 0, width = 0, height = 0;  // 0 x 0: the whole canvas
};

// The ASSERT macros return from the function they are in, which must be void. A failure here ends
// only this helper; the calling test goes on to its own checks of the loaded image.
void write_gif(const std::filesystem::path& path, int width, int height, const std::vector<GifFrame>& frames) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif) << GifErrorString(error);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 2, 0, map), GIF_OK);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    // The control block applies to the image that follows, so it has to be written before that
    // image's descriptor.
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    int w = f.width ? f.width : width, h = f.height ? f.height : height;
    ASSERT_EQ(EGifPutImageDesc(gif, f.left, f.top, w, h, false, nullptr), GIF_OK);
    std::vector<GifPixelType> line(w, static_cast<GifPixelType>(f.fill));
    for (int y = 0; y < h; ++y) ASSERT_EQ(EGifPutLine(gif, line.data(), w), GIF_OK);
  }
  GifFreeMapObject(map);
  ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

constexpr uint32_t kRedWord = 0xFFFF0000, kGreenWord = 0xFF00FF00, kBlueWord = 0xFF0000FF;

TEST(OverlayImageTest, LongGifKeepsTwoHundredFrames) {
  vk::test::TempDir dir;
  std::vector<GifFrame> frames(300);
  for (size_t i = 0; i < frames.size(); ++i) frames[i].fill = static_cast<int>(i % 3);
  write_gif(dir / "long.gif", 4, 4, frames);
  auto image = load_overlay_image(dir / "long.gif");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->frames.size(), 200u);
  // 5 hundredths of a second are 50 ms; 200 kept frames make 10000 ms in total, so the dropped
  // ones add no time.
  EXPECT_EQ(image->delays_ms, std::vector<uint32_t>(200, 50));
  EXPECT_EQ(image->total_ms, 200u * 50);
  EXPECT_EQ(image->frames[0].pixels[0], kRedWord);
  EXPECT_EQ(image->frames[199].pixels[0], kGreenWord);  // frame 199 is 199 % 3 = 1
}

TEST(OverlayImageTest, LargeGifIsScaledToAtMost256) {
  vk::test::TempDir dir;
  // The longer side goes from 1000 to 256 and the other keeps the ratio: 500 * 256 / 1000 = 128.
  write_gif(dir / "wide.gif", 1000, 500, {GifFrame{.fill = 2}, GifFrame{.fill = 0}});
  auto image = load_overlay_image(dir / "wide.gif");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->frames.size(), 2u);
  for (const auto& f : image->frames) {
    EXPECT_EQ(f.width, 256);
    EXPECT_EQ(f.height, 128);
    EXPECT_EQ(f.pixels.size(), 256u * 128);
  }
  // A flat colour stays that colour through the filter, edges included.
  EXPECT_EQ(image->frames[0].pixels.front(), kBlueWord);
  EXPECT_EQ(image->frames[0].pixels.back(), kBlueWord);
  // Frames are 256 wide, so index 8292 is row 32, column 100.
  EXPECT_EQ(image->frames[1].pixels[128 * 64 + 100], kRedWord);
}

TEST(OverlayImageTest, GifDelays) {
  // Delays of 0 and 1 hundredths become 100 ms; the tested values from 2 on are kept, times ten.
  struct Case {
    int centiseconds;
    uint32_t ms;
  } cases[] = {{0, 100}, {1, 100}, {2, 20}, {5, 50}, {150, 1500}};
  vk::test::TempDir dir;
  std::vector<GifFrame> frames;
  for (const auto& c : cases) frames.push_back(GifFrame{.delay_cs = c.centiseconds});
  write_gif(dir / "delays.gif", 2, 2, frames);
  auto image = load_overlay_image(dir / "delays.gif");
  ASSERT_TRUE(image);
  std::vector<uint32_t> expected;
  for (const auto& c : cases) expected.push_back(c.ms);
  EXPECT_EQ(image->delays_ms, expected);
  EXPECT_EQ(image->total_ms, 100u + 100 + 20 + 50 + 1500);
}

TEST(OverlayImageTest, GifFramesAreComposedOnTheCanvas) {
  vk::test::TempDir dir;
  // Each loaded frame is the whole canvas after drawing onto what the earlier frames left, so a
  // frame's disposal shows only in the one after it.
  write_gif(dir / "parts.gif", 4, 4,
            {
                GifFrame{.fill = 0, .disposal = DISPOSE_DO_NOT},
                // A transparent 2 x 2 patch leaves frame 1 showing through.
                GifFrame{.fill = 3, .transparent = 3, .disposal = DISPOSE_BACKGROUND, .width = 2, .height = 2},
                // Drawn after that patch was cleared to transparent.
                GifFrame{.fill = 1, .disposal = DISPOSE_PREVIOUS, .left = 2, .top = 2, .width = 2, .height = 2},
                // The previous frame's patch was undone.
                GifFrame{.fill = 2, .left = 0, .top = 3, .width = 1, .height = 1},
            });
  auto image = load_overlay_image(dir / "parts.gif");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->frames.size(), 4u);
  auto at = [&](size_t frame, int x, int y) { return image->frames[frame].pixels[y * 4 + x]; };
  EXPECT_EQ(at(1, 0, 0), kRedWord);
  EXPECT_EQ(at(2, 0, 0), 0u);  // disposed to transparent
  EXPECT_EQ(at(2, 3, 3), kGreenWord);
  EXPECT_EQ(at(2, 3, 0), kRedWord);
  EXPECT_EQ(at(3, 3, 3), kRedWord);  // restored to what was before the green patch
  EXPECT_EQ(at(3, 0, 3), kBlueWord);
  // The undo goes back to the canvas as it was after the first patch was cleared, so this corner
  // stays transparent.
  EXPECT_EQ(at(3, 0, 0), 0u);
}

TEST(OverlayImageTest, BrokenAndHostileData) {
  vk::test::TempDir dir;
  write_gif(dir / "three.gif", 8, 8, {GifFrame{.fill = 0}, GifFrame{.fill = 1}, GifFrame{.fill = 2}});
  std::string bytes = vk::test::read_file(dir / "three.gif");
  // Cut inside the third frame: the two before it are kept.
  auto cut = decode_overlay_image(std::string_view(bytes).substr(0, bytes.size() - 6));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->frames.size(), 2u);
  // A canvas of 65535 x 65535 would need 16 GiB before any frame: refused.
  std::string huge = bytes;
  // Bytes 6 to 9 of a GIF hold the canvas width and height, two bytes each.
  huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
  EXPECT_FALSE(decode_overlay_image(huge));
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor.
  EXPECT_FALSE(decode_overlay_image(bytes.substr(0, 13)));  // no frame at all
  EXPECT_FALSE(decode_overlay_image("GIF8"));
  EXPECT_FALSE(decode_overlay_image(""));
  EXPECT_FALSE(decode_overlay_image("\x89PNG\r\n\x1a\n but not really"));
  EXPECT_FALSE(load_overlay_image(dir / "missing.png"));
}

TEST(OverlayImageTest, StillImagesAreKeptAtFullSizePremultiplied) {
  vk::test::TempDir dir;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, (dir / "still.png").c_str());
  cairo_surface_destroy(s);
  auto image = load_overlay_image(dir / "still.png");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->frames.size(), 1u);
  EXPECT_EQ(image->frames[0].width, 300);  // still images are never scaled
  EXPECT_EQ(image->frames[0].height, 20);
  EXPECT_EQ(image->delays_ms, std::vector<uint32_t>{100});
  EXPECT_EQ(image->total_ms, 100u);
  // Half-transparent red must be stored as about 0x80800000; with straight alpha the red byte
  // would be 255.
  uint32_t p = image->frames[0].pixels[150];
  EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
  EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
  EXPECT_EQ(p & 0xFFFF, 0u);
}

TEST(OverlayImageTest, FrameChoiceFollowsTheClock) {
  OverlayImage image;
  image.frames.resize(3);
  // Frame 0 shows from 0 to 99 ms, frame 1 up to 149 and frame 2 up to 349, then it starts over:
  // 3620 is ten rounds of 350 and 120 more, which is frame 1.
  image.delays_ms = {100, 50, 200};
  image.total_ms = 350;
  struct Case {
    uint64_t t;
    size_t frame;
  } cases[] = {{0, 0}, {99, 0}, {100, 1}, {149, 1}, {150, 2}, {349, 2}, {350, 0}, {3500 + 120, 1}};
  for (const auto& c : cases) EXPECT_EQ(overlay_image_frame_index(image, c.t), c.frame) << c.t;
  // Delays that do not add up to the total: past the last delay the last frame shows.
  image.total_ms = 1000;
  EXPECT_EQ(overlay_image_frame_index(image, 900), 2u);
  // The three delays stay as they were, and 12345 % 1000 = 345 falls into the third; the answer
  // must still be a frame that exists.
  image.frames.resize(1);
  EXPECT_EQ(overlay_image_frame_index(image, 12345), 0u);
}

}  // namespace
}  // namespace vk::overlay
