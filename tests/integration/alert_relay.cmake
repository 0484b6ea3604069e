orvik_test(NAME alert_relay_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/alert_relay_test.cpp
  LIBS orvik_util orvik_alert orvik_config orvik_rest_peer
  LABELS frame)
