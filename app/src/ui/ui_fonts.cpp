/*
 * Keeps one shared set of fonts, replaced whole by the setter.
 */
#include "ui/ui_fonts.h"

namespace vk::ui {
namespace {
UiFonts g_fonts;
}  // namespace

const UiFonts& ui_fonts() { return g_fonts; }
void set_ui_fonts(const UiFonts& fonts) { g_fonts = fonts; }

}  // namespace vk::ui
