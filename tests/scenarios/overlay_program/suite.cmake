# The program with a plugin page over a stand-in game: it shares the game
# lock, starts the page host and reads the screen back through Xlib, whose
# library keeps some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_X11)
add_dependencies(${target} vostel-webview-host)
set(VK_SUITE_PROPERTIES RESOURCE_LOCK game
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
