orvik_test(NAME platform_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_clock_test.cpp ${CMAKE_CURRENT_LIST_DIR}/new_file_test.cpp
  LIBS orvik_platform
  LABELS frame)
