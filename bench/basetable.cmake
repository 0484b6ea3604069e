# Base-table benchmarks: plain timing binaries that print their ratios. Need the emulator
# fixture and the central peer, which come with the tests.
if(TARGET orvik_emulator_fixture)
  foreach(name basetable_generation basetable_apply)
    add_executable(${name}_bench ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_bench PRIVATE orvik_store orvik_emulator_fixture fmt::fmt)
  endforeach()
  add_executable(basetable_download_memory_bench ${CMAKE_CURRENT_LIST_DIR}/basetable_download_memory.cpp)
  target_include_directories(basetable_download_memory_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(basetable_download_memory_bench PRIVATE
    orvik_sync orvik_central_lib orvik_emulator_fixture orvik_test_certs orvik_config orvik_core orvik_log
    fmt::fmt)
endif()
