orvik_test(NAME app_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp ${CMAKE_CURRENT_LIST_DIR}/http_port_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_verdict_test.cpp
  LIBS orvik_app orvik_local_http httplib::httplib
  LABELS frame)
