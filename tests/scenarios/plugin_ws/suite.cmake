# The tests run Lua in a plugin's state directly, as a later callback would.
target_link_libraries(${target} PRIVATE PkgConfig::VK_LUA)
