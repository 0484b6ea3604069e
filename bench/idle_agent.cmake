# Needs the peers and fixtures that come with the tests.
if(TARGET orvik_shop_fixture)
include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)

add_executable(idle_agent_bench ${CMAKE_CURRENT_LIST_DIR}/idle_agent.cpp
  ${PROJECT_SOURCE_DIR}/tests/e2e/jobs_agent_shop.cpp)
target_include_directories(idle_agent_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/e2e
  ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(idle_agent_bench PRIVATE orvik_test_support orvik_shop_fixture orvik_central_lib
  orvik_test_certs orvik_util)
target_compile_definitions(idle_agent_bench PRIVATE ORVIK_BINARY="$<TARGET_FILE:orvik>"
  ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>")
add_dependencies(idle_agent_bench orvik orvik-rest)
endif()
