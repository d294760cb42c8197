# These tests make X errors on their own X server through Xlib, whose library
# keeps some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_X11)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
