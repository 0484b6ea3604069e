# Needs the emulator fixture, which comes with the tests.
if(TARGET orvik_emulator_fixture)
  add_executable(sqlserver_emu_bench ${CMAKE_CURRENT_LIST_DIR}/sqlserver_emu.cpp)
  target_include_directories(sqlserver_emu_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(sqlserver_emu_bench PRIVATE orvik_emulator_fixture ODBC::ODBC benchmark::benchmark)
endif()
