orvik_test(NAME jobs_unit_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobs_scheduler_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/jobs_guard_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/jobs_start_update_test.cpp
  LIBS orvik_jobs orvik_start_update_decision orvik_log orvik_core
  LABELS jobs)
