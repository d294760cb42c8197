/*
 * Turns image bytes into premultiplied frames with delays, and picks the frame for a moment in
 * time. The header check comes first and selects one of two paths: GIF blocks are drawn onto one
 * canvas that carries over between frames, while other kinds become a single frame through SDL.
 * Both paths give the same structure, so the frame lookup works on either. Failures come back as
 * nullopt, except that a GIF which breaks off after a complete frame keeps the frames it has.
 */
#include "overlay/overlay_image.h"

#include <SDL.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/image_header.h"
#include "ui/checked_image.h"
#include "utils/files.h"

namespace vk::overlay {

// Truncation keeps each colour at or below alpha: c = 200 with a = 128 gives 25600 / 255 = 100.
uint32_t premultiply_argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  auto mul = [a](uint8_t c) { return static_cast<uint32_t>(c) * a / 255u; };
  return (static_cast<uint32_t>(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

namespace {

// Triangle-filter resampling in premultiplied space, one axis at a time; the
// filter widens with the reduction so every source pixel counts.
struct Weights {
  // For output pixel i, w[i][k] is the share of source pixel first[i] + k.
  std::vector<int> first;
  std::vector<std::vector<float>> w;
};

// Reducing 4 pixels to 2 gives support 2 and a first centre of 1, so pixels 0 to 3 weigh 0.75,
// 0.75, 0.25 and 0 before division by their sum, 1.75. That division also keeps the borders at
// full strength, where the window is cut off by the image edge.
Weights triangle_weights(int src, int dst) {
  Weights out;
  double scale = static_cast<double>(dst) / src;
  double support = scale < 1 ? 1 / scale : 1;
  for (int i = 0; i < dst; ++i) {
    double centre = (i + 0.5) / scale;
    int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    int hi = std::min(src - 1, static_cast<int>(std::ceil(centre + support)));
    std::vector<float> w;
    double sum = 0;
    for (int s = lo; s <= hi; ++s) {
      double v = std::max(0.0, 1 - std::abs(s + 0.5 - centre) / support);
      w.push_back(static_cast<float>(v));
      sum += v;
    }
    // The nearest source pixel is within half a pixel of the centre, so sum > 0.
    for (auto& v : w) v = static_cast<float>(v / sum);
    out.first.push_back(lo);
    out.w.push_back(std::move(w));
  }
  return out;
}

ImageFrame scale_frame(const ImageFrame& src, int dw, int dh) {
  Weights wx = triangle_weights(src.width, dw);
  Weights wy = triangle_weights(src.height, dh);
  // The half-scaled image stays in float, so rounding happens once, after the vertical pass.
  std::vector<float> mid(static_cast<size_t>(dw) * src.height * 4);
  for (int y = 0; y < src.height; ++y) {
    const uint32_t* row = &src.pixels[static_cast<size_t>(y) * src.width];
    for (int x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < wx.w[x].size(); ++k) {
        uint32_t p = row[wx.first[x] + k];
        float f = wx.w[x][k];
        for (int c = 0; c < 4; ++c) acc[c] += f * static_cast<float>((p >> (c * 8)) & 0xFF);
      }
      std::memcpy(&mid[(static_cast<size_t>(y) * dw + x) * 4], acc, sizeof acc);
    }
  }
  ImageFrame out{dw, dh, std::vector<uint32_t>(static_cast<size_t>(dw) * dh)};
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < wy.w[y].size(); ++k) {
        const float* p = &mid[((wy.first[y] + k) * dw + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += wy.w[y][k] * p[c];
      }
      uint32_t v = 0;
      // Alpha sits in the top byte, hence acc[3]; it is rounded before the colours because it caps
      // them.
      uint32_t alpha = static_cast<uint32_t>(std::clamp(std::lround(acc[3]), 0L, 255L));
      for (int c = 0; c < 4; ++c) {
        // A premultiplied channel never exceeds its alpha.
        uint32_t ch = static_cast<uint32_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
        v |= std::min(ch, alpha) << (c * 8);
      }
      out.pixels[static_cast<size_t>(y) * dw + x] = v;
    }
  }
  return out;
}

// Holds only a view, so the bytes must outlive the GIF handle. pos stays at or below bytes.size(),
// which the subtraction in gif_read relies on.
struct MemoryReader {
  std::string_view bytes;
  size_t pos = 0;
};

// Near the end it returns fewer bytes than asked, then 0, which the library takes as a failed
// read.
int gif_read(GifFileType* gif, GifByteType* buf, int size) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(size, 0)), r->bytes.size() - r->pos);
  std::memcpy(buf, r->bytes.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Delays of 0 or 1 centisecond become 100 ms; 2 is kept as 20 ms.
uint32_t gif_delay_ms(int centiseconds) {
  uint32_t ms = static_cast<uint32_t>(std::max(centiseconds, 0)) * 10;
  return ms < 20 ? 100 : ms;
}

// Decodes frame after frame onto a full canvas and keeps a scaled copy of
// each, checking the limits before a frame's pixels are decoded.
std::optional<OverlayImage> decode_gif(std::string_view bytes) {
  MemoryReader reader{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_read, &error);
  if (!gif) return std::nullopt;
  // Closes the handle on every return below, and before the reader it points to is destroyed.
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};

  const int cw = gif->SWidth, ch = gif->SHeight;
  // The canvas itself is bounded like the kept frames: a GIF whose canvas
  // alone is over the budget is not loaded.
  if (cw <= 0 || ch <= 0 || static_cast<uint64_t>(cw) * ch * 4 > kGifMaxBytes) return std::nullopt;
  int dw = cw, dh = ch;
  if (std::max(cw, ch) > kGifMaxSide) {
    // A 1000 x 500 canvas gets f = 0.256 and becomes 256 x 128; the floor of 1 keeps a very thin
    // side from rounding to nothing.
    double f = static_cast<double>(kGifMaxSide) / std::max(cw, ch);
    dw = std::max(1, static_cast<int>(std::lround(cw * f)));
    dh = std::max(1, static_cast<int>(std::lround(ch * f)));
  }
  const size_t frame_bytes = static_cast<size_t>(dw) * dh * 4;

  OverlayImage image;
  size_t kept_bytes = 0;
  std::vector<uint32_t> canvas(static_cast<size_t>(cw) * ch, 0);
  std::vector<uint32_t> saved;
  // Filled by a graphics control extension and used by the next image, then reset so its settings
  // do not leak into later ones.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  std::vector<GifPixelType> line;

  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) break;
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) break;
      bool ok = true;
      // Every sub-block has to be read, even of extensions not used here, or the next record would
      // start in the wrong place. Each begins with its length byte; null marks the end.
      while (ext) {
        if (code == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    // Limits first: nothing past them is decoded.
    if (image.frames.size() >= kGifMaxFrames || kept_bytes + frame_bytes > kGifMaxBytes) break;
    if (DGifGetImageDesc(gif) == GIF_ERROR) break;
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width <= 0 || d.Height <= 0) break;
    // Must be copied before the rows are drawn, as it is what the canvas returns to afterwards.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    line.resize(d.Width);
    bool failed = false;
    auto draw_row = [&](int row) {
      // Rows are decoded even when they fall outside the canvas, since the compressed data can
      // only be read in sequence.
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
      int y = d.Top + row;
      if (y < 0 || y >= ch) return true;
      for (int i = 0; i < d.Width; ++i) {
        int x = d.Left + i;
        int index = line[i];
        if (x < 0 || x >= cw || index == gcb.TransparentColor || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        canvas[static_cast<size_t>(y) * cw + x] = premultiply_argb(c.Red, c.Green, c.Blue, 255);
      }
      return true;
    };
    if (d.Interlace) {
      // With 10 rows the passes read 0 8, then 4, then 2 6, then 1 3 5 7 9.
      static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && !failed; ++pass)
        for (int row = start[pass]; row < d.Height && !failed; row += step[pass]) failed = !draw_row(row);
    } else {
      for (int row = 0; row < d.Height && !failed; ++row) failed = !draw_row(row);
    }
    // A partly decoded image is dropped, not kept as a frame.
    if (failed) break;

    ImageFrame full{cw, ch, canvas};
    image.frames.push_back(dw == cw && dh == ch ? std::move(full) : scale_frame(full, dw, dh));
    image.delays_ms.push_back(gif_delay_ms(gcb.DelayTime));
    kept_bytes += frame_bytes;

    // Disposal comes after the snapshot, so it changes only what the next frame is drawn over.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      for (int y = std::max(0, d.Top); y < std::min(ch, d.Top + d.Height); ++y)
        for (int x = std::max(0, d.Left); x < std::min(cw, d.Left + d.Width); ++x)
          canvas[static_cast<size_t>(y) * cw + x] = 0;
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS && !saved.empty()) {
      canvas.swap(saved);
    }
    gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  }
  if (image.frames.empty()) return std::nullopt;
  for (uint32_t d : image.delays_ms) image.total_ms += d;
  return image;
}

std::optional<OverlayImage> decode_still(std::string_view bytes) {
  auto decoded = ui::load_checked_surface(bytes);
  if (!decoded) return std::nullopt;
  // This format is a packed native-endian word, so the shifts below hold on any byte order.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded->get(), SDL_PIXELFORMAT_ARGB8888, 0);
  decoded->reset();
  if (!argb) return std::nullopt;
  ImageFrame frame{argb->w, argb->h, std::vector<uint32_t>(static_cast<size_t>(argb->w) * argb->h)};
  for (int y = 0; y < argb->h; ++y) {
    // pitch counts bytes and may include padding, so rows are stepped in bytes.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
    for (int x = 0; x < argb->w; ++x) {
      uint32_t p = row[x];
      frame.pixels[static_cast<size_t>(y) * argb->w + x] =
          premultiply_argb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
    }
  }
  SDL_FreeSurface(argb);
  OverlayImage image;
  image.frames.push_back(std::move(frame));
  image.delays_ms.push_back(100);
  image.total_ms = 100;
  return image;
}

}  // namespace

std::optional<OverlayImage> decode_overlay_image(std::string_view bytes) {
  // Nothing is decoded past the size limits of an outside image.
  auto header = formats::check_image_header(bytes);
  if (!header) return std::nullopt;
  if (header->kind == formats::ImageKind::gif) return decode_gif(bytes);
  return decode_still(bytes);
}

// The returned image owns its pixels, so the file's bytes can go when this returns.
std::optional<OverlayImage> load_overlay_image(const std::filesystem::path& path) {
  auto bytes = files::read_bytes(path, kMaxImageFileBytes);
  if (!bytes) return std::nullopt;
  return decode_overlay_image(*bytes);
}

// With delays 100 and 50, elapsed 420 wraps to 120; less the first 100 that leaves 20, so frame 1
// shows. An image without frames also gives 0, so check for that before indexing.
size_t overlay_image_frame_index(const OverlayImage& image, uint64_t elapsed_ms) {
  if (image.frames.size() <= 1) return 0;
  // The minimum of 1 avoids a division by zero when the total is 0.
  uint64_t t = elapsed_ms % std::max<uint64_t>(image.total_ms, 1);
  for (size_t i = 0; i < image.delays_ms.size(); ++i) {
    if (t < image.delays_ms[i]) return i;
    t -= image.delays_ms[i];
  }
  return image.frames.size() - 1;
}

}  // namespace vk::overlay
