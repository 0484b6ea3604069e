orvik_test(NAME basetable_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/basetable_test.cpp
  LIBS orvik_sync
  LABELS basetable)
