# The program and a stand-in game run on a private X server, in a PID
# namespace of their own; the program looks for the game, so these tests
# share the game lock.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp"
    RESOURCE_LOCK game)
