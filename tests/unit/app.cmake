orvik_test(NAME app_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  LIBS orvik_app
  LABELS frame)
