# The media session reads players only while the game runs: these tests start
# stand-in game processes and share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
