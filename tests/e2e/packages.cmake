orvik_test(NAME packages_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_self_update_process_test.cpp
  LIBS orvik_test_support orvik_agent_folder orvik_shop_fixture orvik_self_update orvik_rest_peer orvik_util
  LABELS packages e2e
  TIMEOUT 600)
target_compile_definitions(packages_process_test PRIVATE ORVIK_BINARY="$<TARGET_FILE:orvik>"
  ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>")
add_dependencies(packages_process_test orvik orvik-rest)
