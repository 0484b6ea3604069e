# The shop that end-to-end tests run the agent in: every peer, the agent's folder, its log.
include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)
include_guard(GLOBAL)

# The agent's log read back, for every test that runs the agent as a process.
add_library(orvik_agent_log STATIC ${CMAKE_CURRENT_LIST_DIR}/log_entries.cpp)
target_include_directories(orvik_agent_log PUBLIC ${PROJECT_SOURCE_DIR}/tests)

add_library(orvik_agent_shop STATIC ${CMAKE_CURRENT_LIST_DIR}/agent_shop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/room_type_migration.cpp)
target_include_directories(orvik_agent_shop PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/e2e
  ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvik_agent_shop PUBLIC orvik_test_support orvik_agent_folder orvik_shop_fixture orvik_central_lib
  orvik_rest_peer orvik_store orvik_test_certs orvik_util orvik_agent_log httplib::httplib)
target_compile_definitions(orvik_agent_shop PUBLIC ORVIK_BINARY="$<TARGET_FILE:orvik>")
add_dependencies(orvik_agent_shop orvik)
