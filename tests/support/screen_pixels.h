// Reading what the screen of a test X server shows.
#pragma once

#include <X11/Xlib.h>

namespace vk::test {

// The colour the screen shows at a point of the root window (0xRRGGBB);
// 0xFFFFFFFF when it cannot be read.
unsigned long screen_pixel(Display* display, int x, int y);
// The same on a connection of its own to $DISPLAY.
unsigned long screen_pixel(int x, int y);

// Whether two 0xRRGGBB colours differ by at most `tolerance` in each channel.
bool colours_near(unsigned long a, unsigned long b, int tolerance = 8);

}  // namespace vk::test
