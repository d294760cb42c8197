# Native UI windows on their own X server; the libraries behind SDL keep some
# memory until exit.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
