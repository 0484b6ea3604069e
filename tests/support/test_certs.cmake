# TLS material for RPC tests, made with OpenSSL at test time into the build tree.
include_guard(GLOBAL)
add_library(orvik_test_certs STATIC ${CMAKE_CURRENT_LIST_DIR}/test_certs.cpp)
target_include_directories(orvik_test_certs PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(orvik_test_certs PRIVATE OpenSSL::Crypto)
target_compile_definitions(orvik_test_certs PRIVATE ORVIK_TEST_CERTS_DIR="${PROJECT_BINARY_DIR}/test-certs")
add_executable(orvik-test-certs ${CMAKE_CURRENT_LIST_DIR}/test_certs_main.cpp)
target_link_libraries(orvik-test-certs PRIVATE orvik_test_certs)
set_target_properties(orvik-test-certs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/support)
