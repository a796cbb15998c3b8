# Tests of deckfilter batch: the command over a small tree of decks, and the
# safe output names.
if(TARGET deckfilter_batch AND TARGET deckfilter_commands AND TARGET deckfilter_fixtures
   AND TARGET deckfilter_cmd)
  add_executable(batch_tests ${CMAKE_CURRENT_SOURCE_DIR}/batch/batch_test.cpp
                             ${CMAKE_CURRENT_SOURCE_DIR}/batch/collect_test.cpp)
  # The command library too, for render's per-slide workers.
  target_link_libraries(batch_tests PRIVATE deckfilter_batch deckfilter_commands deckfilter_fixtures
                                            GTest::gtest_main)
  target_compile_definitions(batch_tests PRIVATE DF_TEST_CLI="$<TARGET_FILE:deckfilter_cmd>")
  add_dependencies(batch_tests deckfilter_cmd deckfilter)
  gtest_discover_tests(batch_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS batch)
endif()
