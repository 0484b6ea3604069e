orvik_test(NAME config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  LIBS orvik_config orvik_util orvik_log orvik_agent_folder
  LABELS frame)
