orvik_test(NAME store_database_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_database_test.cpp ${CMAKE_CURRENT_LIST_DIR}/store_record_test.cpp
  LIBS orvik_store orvik_emulator_fixture
  LABELS store)

# The shop database fixture: the KELVO schema loaded into the emulator.
add_library(orvik_shop_fixture STATIC ${PROJECT_SOURCE_DIR}/tests/fixtures/shop_database.cpp)
target_include_directories(orvik_shop_fixture PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(orvik_shop_fixture PUBLIC orvik_emulator_fixture)
target_compile_definitions(orvik_shop_fixture PRIVATE
  ORVIK_SHOP_SCHEMA_PATH="${PROJECT_SOURCE_DIR}/tests/fixtures/shop_schema.sql")

orvik_test(NAME store_accessors_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/store_catalogue_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_change_tracking_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_operation_log_test.cpp
  LIBS orvik_store orvik_shop_fixture fmt::fmt
  LABELS store)

orvik_test(NAME store_init_db_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_init_db_test.cpp
  LIBS orvik_store orvik_emulator_fixture orvik_agent_folder orvik_util
  LABELS store)

orvik_test(NAME store_shop_identity_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_shop_identity_test.cpp
  LIBS orvik_shop_check orvik_rest_call orvik_config orvik_core orvik_test_support nlohmann_json::nlohmann_json
  LABELS store)
target_compile_definitions(store_shop_identity_test PRIVATE ORVIK_REST_BINARY="$<TARGET_FILE:orvik-rest>")
add_dependencies(store_shop_identity_test orvik-rest)
