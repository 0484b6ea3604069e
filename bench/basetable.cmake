# Base-table benchmarks: plain timing binaries that print their figures and end with the goal's
# outcome. Need the emulator fixture and the central peer, which come with the tests.
if(TARGET orvik_emulator_fixture)
  foreach(name basetable_generation basetable_apply)
    add_executable(${name}_bench ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_bench PRIVATE orvik_store orvik_emulator_fixture fmt::fmt)
  endforeach()
  # The benchmarks that talk to the central reference server.
  foreach(name basetable_download_memory basetable_full_copy basetable_upload_memory basetable_wan)
    add_executable(${name}_bench ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_bench PRIVATE
      orvik_sync orvik_central_lib orvik_emulator_fixture orvik_test_support orvik_test_certs orvik_config
      orvik_core orvik_log fmt::fmt)
  endforeach()
  target_compile_definitions(basetable_wan_bench PRIVATE ORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

if(TARGET orvik_shop_fixture)
  add_executable(bills_upload_bench ${CMAKE_CURRENT_LIST_DIR}/bills_upload.cpp)
  target_include_directories(bills_upload_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bills_upload_bench PRIVATE
    orvik_sync orvik_central_lib orvik_shop_fixture orvik_test_support orvik_test_certs orvik_config
    orvik_core orvik_log fmt::fmt)
endif()
