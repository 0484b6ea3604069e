# bills, receptions, the operation log and the counters against the emulator and the central
# server
include(${PROJECT_SOURCE_DIR}/tests/support/central_channel.cmake)

orvik_test(NAME bills_store_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bills_store_test.cpp
  LIBS orvik_store orvik_shop_fixture fmt::fmt
  LABELS bills)

orvik_test(NAME bills_upload_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bills_upload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bills_log_counter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bills_reliability_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bills_reference_test.cpp
  LIBS orvik_sync orvik_update_system_table orvik_store orvik_rpc orvik_central_lib orvik_config orvik_log
    orvik_core orvik_shop_fixture orvik_central_channel fmt::fmt
  LABELS bills)
