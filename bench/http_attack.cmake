# Needs the peers and fixtures that come with the tests.
if(TARGET orvik_agent_shop)
add_executable(http_attack_bench ${CMAKE_CURRENT_LIST_DIR}/http_attack.cpp)
target_link_libraries(http_attack_bench PRIVATE orvik_agent_shop fmt::fmt)
endif()
