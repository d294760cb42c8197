# The tests build JSON and serve WebSockets themselves.
target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json Boost::system)
