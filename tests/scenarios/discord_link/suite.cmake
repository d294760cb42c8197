# The link asks whether the game runs and reads its Launch.log under the
# game's Documents folder: a stand-in game runs, so these tests share the game
# lock with the other tests that start or look for the game.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
