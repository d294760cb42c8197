# These tests start a stand-in game window, wait for it to have the focus and
# type into it: they share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
