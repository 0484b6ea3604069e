include(${PROJECT_SOURCE_DIR}/tests/support/central_channel.cmake)

orvik_test(NAME jobs_escalation_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_escalation_test.cpp
  LIBS orvik_jobs orvik_sync orvik_store orvik_rpc orvik_central_lib orvik_rest_peer orvik_config orvik_log
       orvik_core orvik_shop_fixture orvik_central_channel
  LABELS jobs)

orvik_test(NAME jobs_store_status_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_store_status_test.cpp
  LIBS orvik_jobs orvik_store orvik_shop_fixture
  LABELS jobs)
