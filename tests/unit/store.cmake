orvik_test(NAME store_decimal_text_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_decimal_text_test.cpp
  LIBS orvik_store
  LABELS store)
orvik_test(NAME store_self_contained_statement_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_self_contained_statement_test.cpp
  LIBS orvik_store
  LABELS store)
