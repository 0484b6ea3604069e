include(${PROJECT_SOURCE_DIR}/tests/support/test_certs.cmake)

orvik_test(NAME rpc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_test.cpp
  LIBS orvik_rpc orvik_config orvik_log orvik_core orvik_test_certs
  LABELS rpc)
