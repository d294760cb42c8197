# These tests start a stand-in game process and ask whether the game runs:
# they share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
