# These tests start a stand-in game or look for the game: they share the game
# lock. The X libraries keep some memory until exit.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp"
    RESOURCE_LOCK game)
