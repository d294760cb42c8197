# These tests start stand-in game processes and look for the game, whose Wine
# prefix decides the Documents folder: they share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
