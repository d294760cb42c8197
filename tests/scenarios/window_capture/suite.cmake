# Captures of stand-in windows on a private Xvfb with a window manager. Xlib
# keeps some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_X11 PkgConfig::VK_LUA)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
