# The executor tests read and write PNG files and GIFs; the window tests open
# windows on their own X server, whose libraries keep some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_CAIRO PkgConfig::VK_X11 GIF::GIF)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
