include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)

# Fault injection with the agent as a process: peers killed and started again, wrong answers,
# hangs. Each test runs for a few of the agent's normal job intervals.
add_library(orvik_faults_shop STATIC
  ${CMAKE_CURRENT_LIST_DIR}/faults_restartable_peer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_serving_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/faults_shop.cpp)
target_include_directories(orvik_faults_shop PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvik_faults_shop PUBLIC orvik_test_support orvik_agent_folder orvik_shop_fixture orvik_central_lib orvik_rest_peer
  orvik_test_certs orvik_store orvik_util orvik_agent_log httplib::httplib fmt::fmt GTest::gtest)
target_compile_definitions(orvik_faults_shop PRIVATE ORVIK_BINARY="$<TARGET_FILE:orvik>"
  ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>" ORVIK_CENTRAL_BINARY="$<TARGET_FILE:orvik-central>")

orvik_test(NAME faults_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/faults_central_test.cpp ${CMAKE_CURRENT_LIST_DIR}/faults_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/faults_rest_test.cpp
  LIBS orvik_faults_shop
  LABELS faults e2e
  TIMEOUT 900)
add_dependencies(faults_process_test orvik orvik-rest orvik-central orvik-sqlserver-emu)
