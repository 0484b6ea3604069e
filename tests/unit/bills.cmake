orvik_test(NAME bills_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bills_message_text_test.cpp
  LIBS orvik_sync orvik_store orvik_log
  LABELS bills)
