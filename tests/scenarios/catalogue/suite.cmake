# The program runs on its own X server; the libraries behind SDL keep some
# memory until exit. Its game monitor looks for the game, so these tests
# share the game lock with the tests that start a stand-in game.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp"
    RESOURCE_LOCK game)
