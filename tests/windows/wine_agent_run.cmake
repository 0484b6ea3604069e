# The agent built for Windows, run under Wine against these (Linux) peers by scripts/windows_check.
# A program of its own rather than a CTest test: it needs the Windows build beside this one.
add_executable(wine_agent_run ${CMAKE_CURRENT_LIST_DIR}/wine_agent_run.cpp
  ${PROJECT_SOURCE_DIR}/tests/integration/packages_rar_writer.cpp)
target_link_libraries(wine_agent_run PRIVATE orvik_agent_shop orvik_self_update)
