# Unpacking real and hand-made RAR archives; it needs no peer, so Windows runs it too.
orvik_test(NAME packages_archive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/packages_archive_test.cpp ${CMAKE_CURRENT_LIST_DIR}/packages_rar_writer.cpp
  LIBS orvik_package_archive
  LABELS packages)
target_compile_definitions(packages_archive_test PRIVATE ORVIK_RAR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/rar")
