# The bindings worker reads the game's save and TAInput.ini, whose Documents
# folder depends on a running game: it shares the game lock.
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game)
