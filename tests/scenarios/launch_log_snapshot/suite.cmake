# The snapshot asks whether the game runs and reads the log under the game's
# Documents folder, which a running stand-in game would move: these tests
# share the game lock with the other tests that start or look for the game.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
