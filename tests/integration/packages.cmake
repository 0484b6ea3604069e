orvik_test(NAME packages_download_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_download_test.cpp ${CMAKE_CURRENT_LIST_DIR}/packages_rar_writer.cpp
  LIBS orvik_update orvik_migrate orvik_migrate_fixture orvik_file_download orvik_config orvik_log
  LABELS packages)
target_compile_definitions(packages_download_test PRIVATE ORVIK_RAR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/rar")

orvik_test(NAME packages_self_update_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_self_update_test.cpp
  LIBS orvik_self_update orvik_platform orvik_migrate_fixture orvik_log fmt::fmt
  LABELS packages)
