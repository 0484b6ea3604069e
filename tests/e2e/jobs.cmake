orvik_test(NAME jobs_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_process_test.cpp
  LIBS orvik_agent_shop
  LABELS jobs e2e
  TIMEOUT 600)
