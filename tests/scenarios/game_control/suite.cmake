# These tests start stand-in game processes, a stand-in URL opener and look
# for the game: they share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
