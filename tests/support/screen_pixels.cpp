/*
 * Reads a screen pixel through a 1 by 1 image of the root window and compares colours channel by
 * channel.
 */
#include "support/screen_pixels.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <initializer_list>

namespace vk::test {

unsigned long screen_pixel(Display* display, int x, int y) {
  if (!display) return 0xFFFFFFFF;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  // Masking to 24 bits keeps a real pixel from ever equalling the failure value.
  unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return p;
}

unsigned long screen_pixel(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  unsigned long p = screen_pixel(display, x, y);
  if (display) XCloseDisplay(display);
  return p;
}

bool colours_near(unsigned long a, unsigned long b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    // With tolerance 8, 0x102030 matches 0x182030 (difference 8) but not 0x192030 (difference 9).
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

}  // namespace vk::test
