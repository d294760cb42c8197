/*
 * Carries an image from its path to ten colour texts in one straight chain: the file is read
 * whole, decoded, turned into RGBA, averaged down to a small square of RGB, and the pixels of that
 * square are counted by colour. The counts give the dominant, vibrant and base colours, and the
 * remaining shades are computed from those, apart from the average, which is a plain mean. Nothing
 * is kept between calls, and a failure at any stage ends the chain with nullopt.
 */
#include "ui/image_palette.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "ui/checked_image.h"

namespace vk::ui {
namespace {

// An image file larger than this is not worth reading for a palette.
constexpr off_t kMaxFileBytes = 64 << 20;

// A regular file read whole, never blocking on a pipe or a device.
std::optional<std::string> read_image_file(const std::filesystem::path& path) {
  // O_NONBLOCK lets the open of a pipe without a writer return at once, so the file type check
  // below gets its turn.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> guard(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  // The open descriptor is checked, not the path, so the file tested is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Checked again while reading, since the file can grow after fstat.
    if (bytes.size() > static_cast<size_t>(kMaxFileBytes)) return std::nullopt;
  }
  return bytes;
}

Surface decode(const std::string& bytes, const std::filesystem::path& path) {
  // TGA has no signature: only its extension tells it.
  std::string extension = path.extension().string();
  // tolower is undefined for negative values, hence the unsigned char parameter: "Cover.TGA" must
  // match ".tga" too.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto loaded = load_checked_surface(bytes, std::nullopt, formats::ImageCheck{.tga = extension == ".tga"});
  return loaded ? std::move(*loaded) : nullptr;
}

// Tent weights of one axis: output pixel o takes input pixels first..first+n
// with these weights (summing to 1). The tent is one output pixel wide on each
// side, in input pixels, so shrinking averages every input pixel.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// With 96 pixels in and 48 out, scale and radius are 2; output 0 has its centre at 1 and takes
// pixels 0 to 3 with weights 0.75, 0.75, 0.25 and 0, which become 3/7, 3/7, 1/7 and 0. When
// enlarging, the radius stays at 1, so neighbouring pixels are blended.
std::vector<Taps> tent_taps(int in, int out) {
  std::vector<Taps> taps(static_cast<size_t>(out));
  const double scale = static_cast<double>(in) / out;
  const double radius = std::max(1.0, scale);
  for (int o = 0; o < out; ++o) {
    double centre = (o + 0.5) * scale;
    int lo = std::max(0, static_cast<int>(std::floor(centre - radius)));
    int hi = std::min(in - 1, static_cast<int>(std::ceil(centre + radius)));
    Taps& t = taps[static_cast<size_t>(o)];
    t.first = lo;
    double total = 0;
    for (int i = lo; i <= hi; ++i) {
      double w = std::max(0.0, 1.0 - std::abs(i + 0.5 - centre) / radius);
      t.weights.push_back(static_cast<float>(w));
      total += w;
    }
    if (total <= 0) {
      // A centre exactly between two far pixels: take the nearest.
      t.first = std::clamp(static_cast<int>(centre), 0, in - 1);
      t.weights.assign(1, 1.f);
      continue;
    }
    // Near the borders part of the tent falls outside the image; dividing by what is left keeps
    // the edges from darkening.
    for (float& w : t.weights) w = static_cast<float>(w / total);
  }
  return taps;
}

// RGBA rows (any pitch) to side x side packed RGB, rows first, then columns.
std::vector<uint8_t> resample_rgb(const uint8_t* pixels, int w, int h, int pitch, int side) {
  auto across = tent_taps(w, side);
  auto down = tent_taps(h, side);
  // Holds h rows of side pixels as floats, so rounding to bytes happens once, after the second
  // pass.
  std::vector<float> rows(static_cast<size_t>(h) * side * 3);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = pixels + static_cast<ptrdiff_t>(y) * pitch;
    float* out = &rows[static_cast<size_t>(y) * side * 3];
    for (int x = 0; x < side; ++x) {
      const Taps& t = across[static_cast<size_t>(x)];
      float r = 0, g = 0, b = 0;
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = in + (t.first + static_cast<int>(k)) * 4;
        r += t.weights[k] * p[0], g += t.weights[k] * p[1], b += t.weights[k] * p[2];
      }
      out[x * 3] = r, out[x * 3 + 1] = g, out[x * 3 + 2] = b;
    }
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
  for (int y = 0; y < side; ++y) {
    const Taps& t = down[static_cast<size_t>(y)];
    for (int i = 0; i < side * 3; ++i) {
      float v = 0;
      for (size_t k = 0; k < t.weights.size(); ++k) {
        v += t.weights[k] * rows[(static_cast<size_t>(t.first) + k) * side * 3 + static_cast<size_t>(i)];
      }
      // Adding 0.5 rounds to the nearest value, and the clamp keeps 255.5 at 255.
      rgb[static_cast<size_t>(y) * side * 3 + static_cast<size_t>(i)] =
          static_cast<uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f));
    }
  }
  return rgb;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// One sRGB channel (0-255) as linear light (0-1); values up to 10 take the straight segment, as
// 10/255 is about 0.0392.
double linear(int x) {
  double v = x / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white; the order of the
// arguments does not matter.
double contrast(Rgb a, Rgb b) {
  double ya = luminance(a), yb = luminance(b);
  return (std::max(ya, yb) + 0.05) / (std::min(ya, yb) + 0.05);
}

int truncate(double x) { return x <= 0 ? 0 : static_cast<int>(x); }

// f is a plain function pointer, so a lambda passed here must not capture anything.
Rgb shade(Rgb c, double (*f)(int)) { return {truncate(f(c.r)), truncate(f(c.g)), truncate(f(c.b))}; }

// The buffer fits exactly "#", six digits and the terminator; the cap at 255 keeps each channel to
// two digits, and channels must not be negative.
std::string hex(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", std::min(c.r, 255), std::min(c.g, 255), std::min(c.b, 255));
  return out;
}

// Sums of the pixels that fell into one colour cell. colour() is their mean and divides by count,
// so it must not be called on an empty bucket.
struct Bucket {
  int64_t count = 0, r = 0, g = 0, b = 0;
  Rgb colour() const { return {static_cast<int>(r / count), static_cast<int>(g / count), static_cast<int>(b / count)}; }
};

// HSV saturation: (200, 100, 50) gives 150 / 200 = 0.75. Black is answered apart, as it would
// divide by zero.
double saturation(Rgb c) {
  int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  return hi == 0 ? 0.0 : static_cast<double>(hi - lo) / hi;
}

}  // namespace

std::optional<ImagePalette> palette_of_pixels(std::span<const uint8_t> rgb) {
  const int64_t n = static_cast<int64_t>(rgb.size() / 3);
  if (n == 0) return std::nullopt;
  std::vector<Bucket> buckets(4096);
  int64_t tr = 0, tg = 0, tb = 0;
  for (int64_t i = 0; i < n; ++i) {
    int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
    tr += r, tg += g, tb += b;
    // The top four bits of each channel form the key, 16 x 16 x 16 cells in all: (200, 100, 50)
    // goes to 12, 6, 3, which is 3171.
    Bucket& k = buckets[static_cast<size_t>((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))];
    ++k.count, k.r += r, k.g += g, k.b += b;
  }
  Rgb average{static_cast<int>(tr / n), static_cast<int>(tg / n), static_cast<int>(tb / n)};

  // Equal counts and scores go to the lowest bucket key.
  const Bucket* top = &buckets[0];
  for (const Bucket& k : buckets) {
    if (k.count > top->count) top = &k;
  }
  Rgb dominant = top->colour();

  // The dominant colour stands in for both when no bucket reaches the minimum count, as with a
  // single pixel.
  Rgb vibrant = dominant, base = dominant;
  double vibrant_score = -1, base_score = -1;
  // Half a percent of the pixels, at least two: 11 for a 48 x 48 square. Stray pixels cannot win
  // on saturation alone.
  const int64_t least = std::max<int64_t>(2, n / 200);
  for (const Bucket& k : buckets) {
    if (k.count < least) continue;
    Rgb c = k.colour();
    double s = saturation(c);
    // The square root favours small vivid areas: 25 pixels at saturation 0.9 score 4.5 against 4
    // for 400 pixels at 0.2. For the base the count weighs in full, 31 against 220, and the 0.35
    // lets greys compete.
    double vs = std::sqrt(static_cast<double>(k.count)) * s;
    double bs = (s + 0.35) * static_cast<double>(k.count);
    if (vs > vibrant_score) vibrant = c, vibrant_score = vs;
    if (bs > base_score) base = c, base_score = bs;
  }

  double y = luminance(base);
  // Contrast of the base with black and with white; the stronger one becomes the target, black on
  // a tie.
  double against_black = (y + 0.05) / 0.05, against_white = 1.05 / (y + 0.05);
  const int target = against_black >= against_white ? 0 : 255;
  const Rgb black_or_white{target, target, target};

  Rgb text = contrast(vibrant, base) >= 3 ? vibrant : black_or_white;
  Rgb accent = vibrant;
  // Each step goes 30% of the way to the target, so 200 becomes 140 when heading for black. Ten
  // steps at most, so the loop ends even if truncation stalls the movement.
  for (int step = 0; step < 10 && contrast(accent, base) < 3; ++step) {
    auto toward = [&](int x) { return truncate(x + 0.3 * (target - x)); };
    accent = {toward(accent.r), toward(accent.g), toward(accent.b)};
  }

  // The order must match kPaletteNames. The shades move each base channel towards white or scale
  // it down: 100 gives 124 for the 0.16 step and 154 for the 0.35 step.
  return ImagePalette{hex(average),
                      hex(dominant),
                      hex(vibrant),
                      hex(base),
                      hex(shade(base, [](int x) { return x + 0.16 * (255 - x); })),
                      hex(shade(base, [](int x) { return 0.6 * x; })),
                      hex(shade(base, [](int x) { return x + 0.35 * (255 - x); })),
                      hex(shade(base, [](int x) { return 0.55 * x; })),
                      hex(text),
                      hex(accent)};
}

std::optional<ImagePalette> image_palette_analysis(const std::filesystem::path& path) {
  auto bytes = read_image_file(path);
  if (!bytes) return std::nullopt;
  Surface loaded = decode(*bytes, path);
  if (!loaded) return std::nullopt;
  // RGBA32 keeps each pixel's stored colour; the alpha byte is then ignored,
  // so transparent pixels count as the colour they hold.
  Surface rgba{SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0)};
  // Frees the decoded picture early, so two full-size copies are not held during the resampling.
  loaded.reset();
  if (!rgba || rgba->w <= 0 || rgba->h <= 0) return std::nullopt;
  // SDL requires the lock before pixels is read on surfaces that need locking.
  SDL_LockSurface(rgba.get());
  std::vector<uint8_t> rgb =
      resample_rgb(static_cast<const uint8_t*>(rgba->pixels), rgba->w, rgba->h, rgba->pitch, kPaletteSide);
  SDL_UnlockSurface(rgba.get());
  return palette_of_pixels(rgb);
}

}  // namespace vk::ui
