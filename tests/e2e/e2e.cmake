# The agent as a process with every peer: start-up, the roads of a change, migration and the
# local HTTP interface seen by outside clients. Screenshots land in e2e-artefacts/.
orvik_test(NAME agent_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_startup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_roads_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e_migrate_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_http_clients_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/e2e_update_test.cpp
  LIBS orvik_agent_shop OpenSSL::Crypto
  LABELS e2e
  TIMEOUT 600)
target_compile_definitions(agent_e2e_test PRIVATE ORVIK_E2E_ARTEFACTS="${PROJECT_BINARY_DIR}/e2e-artefacts")
