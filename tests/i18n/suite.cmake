# The font tests build a Dear ImGui font atlas.
target_link_libraries(${target} PRIVATE PkgConfig::VK_IMGUI)
