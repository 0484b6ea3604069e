# rows as statements, applying server rows, and the base-table sync against the real peers
orvik_test(NAME basetable_statements_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/basetable_statements_test.cpp
  LIBS orvik_store orvik_shop_fixture fmt::fmt
  LABELS basetable)

include(${PROJECT_SOURCE_DIR}/tests/support/central_channel.cmake)
orvik_test(NAME basetable_sync_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/basetable_sync_test.cpp
  LIBS orvik_sync orvik_central_lib orvik_rest_peer orvik_shop_fixture orvik_central_channel orvik_config
       orvik_core orvik_log fmt::fmt
  LABELS basetable)

orvik_test(NAME basetable_reference_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/basetable_reference_test.cpp
  LIBS orvik_sync orvik_central_lib orvik_shop_fixture orvik_central_channel orvik_config orvik_core orvik_log
  LABELS basetable)
