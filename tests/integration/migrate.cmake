orvik_test(NAME migrate_exec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/migrate_exec_test.cpp
  LIBS orvik_migration orvik_emulator_fixture
  LABELS migrate)

# The migration fixture: the shop database, the REST peer in this process, a scratch folder.
add_library(orvik_migrate_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/migrate_fixture.cpp)
target_include_directories(orvik_migrate_fixture PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(orvik_migrate_fixture
  PUBLIC orvik_shop_fixture orvik_rest_peer orvik_ledger orvik_store GTest::gtest
  PRIVATE orvik_config orvik_log orvik_core)

orvik_test(NAME migrate_flow_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/migrate_flow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/migrate_file_download_test.cpp
  LIBS orvik_migrate orvik_migrate_fixture orvik_local_http orvik_file_download orvik_log fmt::fmt
  LABELS migrate)

orvik_test(NAME migrate_remote_task_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/migrate_remote_task_test.cpp
  LIBS orvik_remote_task orvik_migrate orvik_migrate_fixture orvik_log
  LABELS migrate)
