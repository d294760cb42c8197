# A stand-in game process runs while these tests look for the game: they
# share the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
