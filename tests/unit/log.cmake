orvik_test(NAME log_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_test.cpp
  LIBS orvik_log orvik_platform
  LABELS frame)
