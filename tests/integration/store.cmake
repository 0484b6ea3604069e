orvik_test(NAME store_database_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_database_test.cpp ${CMAKE_CURRENT_LIST_DIR}/store_record_test.cpp
  LIBS orvik_store orvik_emulator_fixture
  LABELS store)
