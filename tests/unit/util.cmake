orvik_test(NAME util_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/util_test.cpp ${CMAKE_CURRENT_LIST_DIR}/folders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detached_task_test.cpp ${CMAKE_CURRENT_LIST_DIR}/status_board_test.cpp
  LIBS orvik_util orvik_log
  LABELS frame)
