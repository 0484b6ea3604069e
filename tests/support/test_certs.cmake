# TLS material for RPC tests, made at test time by test_certs.sh into the build tree.
include_guard(GLOBAL)
add_library(orvik_test_certs STATIC ${CMAKE_CURRENT_LIST_DIR}/test_certs.cpp)
target_include_directories(orvik_test_certs PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(orvik_test_certs PRIVATE
  ORVIK_TEST_CERTS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/test_certs.sh"
  ORVIK_TEST_CERTS_DIR="${PROJECT_BINARY_DIR}/test-certs")
