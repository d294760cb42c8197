# The page host process shows a plugin page on its own X server with a
# compositing manager; Xlib keeps some memory until exit.
target_link_libraries(${target} PRIVATE PkgConfig::VK_X11)
add_dependencies(${target} vostel-webview-host)
set(VK_SUITE_PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan.supp")
