# The CLI on a mutated corpus (byte flips, truncations, block-directory
# corruptions of the named fixtures and the real samples); included from
# tests/CMakeLists.txt in every build that has the CLI.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET deckfilter_cmd AND TARGET deckfilter-fixture)
  add_test(NAME cli.mutated_corpus
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mutated_corpus_test.py
                   $<TARGET_FILE:deckfilter_cmd> $<TARGET_FILE:deckfilter-fixture>
                   ${CMAKE_SOURCE_DIR}/tests/samples)
  set_tests_properties(cli.mutated_corpus PROPERTIES LABELS robustness TIMEOUT 900)
endif()
