# What the normal and ASan builds run of the fuzzing work (included from
# tests/CMakeLists.txt): the kept corpus and the regression inputs replayed
# through the fuzz host with the build's own compiler, and the CLI on a
# mutated corpus.
set(DF_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

add_executable(fuzz_replay_tests ${DF_FUZZ_DIR}/replay_test.cpp ${DF_FUZZ_DIR}/fuzz_host.cpp)
target_include_directories(fuzz_replay_tests PRIVATE ${DF_FUZZ_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(fuzz_replay_tests PRIVATE deckfilter_static deckfilter_drive GTest::gtest_main)
target_compile_definitions(fuzz_replay_tests PRIVATE DF_FUZZ_DIR="${DF_FUZZ_DIR}")
gtest_discover_tests(fuzz_replay_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS robustness)

find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET deckfilter_cmd AND TARGET deckfilter-fixture)
  add_test(NAME cli.mutated_corpus
           COMMAND ${Python3_EXECUTABLE} ${DF_FUZZ_DIR}/mutated_corpus_test.py
                   $<TARGET_FILE:deckfilter_cmd> $<TARGET_FILE:deckfilter-fixture>
                   ${CMAKE_SOURCE_DIR}/tests/samples)
  set_tests_properties(cli.mutated_corpus PROPERTIES LABELS robustness TIMEOUT 900)
endif()
