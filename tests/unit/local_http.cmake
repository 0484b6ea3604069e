orvik_test(NAME local_http_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_http_test.cpp
  LIBS orvik_local_http orvik_log orvik_core httplib::httplib
  LABELS frame)
