# The executor tests read and write PNG files and GIFs.
target_link_libraries(${target} PRIVATE PkgConfig::VK_CAIRO GIF::GIF)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
