# Needs the peers and fixtures that come with the tests.
if(TARGET orvik_agent_shop)
add_executable(idle_agent_bench ${CMAKE_CURRENT_LIST_DIR}/idle_agent.cpp)
target_link_libraries(idle_agent_bench PRIVATE orvik_agent_shop fmt::fmt)
endif()
