# The draw tests paint a command; fontconfig keeps its configuration (in a
# form the leak checker cannot follow) until the process ends.
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
# The codec tests drive a bare Lua state.
target_link_libraries(${target} PRIVATE PkgConfig::VK_LUA)
