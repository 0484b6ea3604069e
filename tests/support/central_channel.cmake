# The central server in the test's process with the agent's channel open to it.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/test_certs.cmake)
add_library(orvik_central_channel STATIC ${CMAKE_CURRENT_LIST_DIR}/central_channel.cpp)
target_include_directories(orvik_central_channel PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(orvik_central_channel PUBLIC orvik_central_lib orvik_rpc orvik_config orvik_test_certs
  GTest::gtest)
