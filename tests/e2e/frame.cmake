include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)

orvik_test(NAME frame_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_process_test.cpp
  LIBS orvik_test_support orvik_agent_folder orvik_shop_fixture orvik_central_lib orvik_test_certs orvik_util
    httplib::httplib
  LABELS frame e2e
  TIMEOUT 600)
target_compile_definitions(frame_process_test PRIVATE ORVIK_BINARY="$<TARGET_FILE:orvik>"
  ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>")
add_dependencies(frame_process_test orvik orvik-rest)
