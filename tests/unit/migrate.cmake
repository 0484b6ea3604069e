orvik_test(NAME migrate_script_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/migrate_script_test.cpp ${CMAKE_CURRENT_LIST_DIR}/migrate_update_date_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/migrate_caller_test.cpp
  LIBS orvik_migration orvik_migrate
  LABELS migrate)
