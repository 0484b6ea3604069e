include(${PROJECT_SOURCE_DIR}/tests/support/central_channel.cmake)

orvik_test(NAME rpc_channel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_channel_test.cpp
  LIBS orvik_rpc orvik_connect_time orvik_central_lib orvik_config orvik_log orvik_core orvik_central_channel
  LABELS rpc)
