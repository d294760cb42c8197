# The program runs on its own X server with a stand-in game; the libraries
# behind SDL keep some memory until exit, and the game lock is shared with
# the other tests that start or look for the game.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../../support/lsan.supp"
    RESOURCE_LOCK game)
