include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)

orvik_test(NAME jobs_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_process_test.cpp ${CMAKE_CURRENT_LIST_DIR}/jobs_agent_shop.cpp
  LIBS orvik_test_support orvik_shop_fixture orvik_central_lib orvik_test_certs orvik_util
  LABELS jobs e2e)
target_compile_definitions(jobs_process_test PRIVATE ORVIK_BINARY="$<TARGET_FILE:orvik>"
  ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>")
add_dependencies(jobs_process_test orvik orvik-rest)
