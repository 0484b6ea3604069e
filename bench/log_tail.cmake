add_executable(log_tail_bench ${CMAKE_CURRENT_LIST_DIR}/log_tail.cpp)
target_link_libraries(log_tail_bench PRIVATE orvik_log benchmark::benchmark fmt::fmt)
