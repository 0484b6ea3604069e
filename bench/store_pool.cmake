# Needs the emulator fixture, which comes with the tests.
if(TARGET orvik_emulator_fixture)
  add_executable(store_pool_bench ${CMAKE_CURRENT_LIST_DIR}/store_pool.cpp)
  target_include_directories(store_pool_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(store_pool_bench PRIVATE orvik_store orvik_emulator_fixture benchmark::benchmark)
endif()
