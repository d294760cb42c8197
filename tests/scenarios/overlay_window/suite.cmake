# These tests open overlay windows on their own X server and read them back
# through Xlib, whose libraries keep some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_X11)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
