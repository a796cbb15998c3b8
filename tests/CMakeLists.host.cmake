# Tests of the host toolkit and the deckfilter command: unit tests
# (unit/host), golden traces (golden/) and the stop-and-resume check.

file(GLOB DF_HOST_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/host/*_test.cpp)
add_executable(host_unit_tests ${DF_HOST_UNIT_TESTS}
               ${CMAKE_CURRENT_SOURCE_DIR}/unit/host/host_test_support.cpp)
find_package(nlohmann_json REQUIRED)
target_link_libraries(host_unit_tests PRIVATE deckfilter_trace deckfilter_io deckfilter_cli
                                              deckfilter_picture_bytes
                                              nlohmann_json::nlohmann_json GTest::gtest_main)
target_include_directories(host_unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/host)
# The tests write compound files with libgsf and look into its type table.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DF_TEST_GSF REQUIRED IMPORTED_TARGET libgsf-1)
target_link_libraries(host_unit_tests PRIVATE PkgConfig::DF_TEST_GSF)
target_compile_definitions(host_unit_tests PRIVATE
  DF_TEST_FILTER_LIBRARY="$<TARGET_FILE:deckfilter>"
  DF_TEST_CLI="$<TARGET_FILE:deckfilter_cmd>"
  DF_TEST_SAMPLES="${CMAKE_CURRENT_SOURCE_DIR}/samples")
if(TARGET deckfilter_fixtures)
  target_link_libraries(host_unit_tests PRIVATE deckfilter_fixtures)
  target_compile_definitions(host_unit_tests PRIVATE DF_TEST_HAVE_FIXTURES=1)
endif()
add_dependencies(host_unit_tests deckfilter deckfilter_cmd)
# Some tests run the drawing commands, whose fontconfig and pango caches stay
# until the process ends; the sanitizer builds' leak checker is told so (the
# command carries the same suppressions built in).
gtest_discover_tests(host_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host ENVIRONMENT
                     "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp")

# The command's application as its program builds it (unit/cli).
add_executable(cli_app_tests ${CMAKE_CURRENT_SOURCE_DIR}/unit/cli/app_test.cpp)
target_link_libraries(cli_app_tests PRIVATE deckfilter_commands GTest::gtest_main)
gtest_discover_tests(cli_app_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)

# Golden traces: one test per line of golden/cases.txt, comparing the
# output of `deckfilter trace` byte for byte with golden/NAME.trace.
set(DF_GOLDEN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/golden)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DF_GOLDEN_DIR}/cases.txt)
file(STRINGS ${DF_GOLDEN_DIR}/cases.txt DF_GOLDEN_CASES REGEX "^[^#]")
foreach(line IN LISTS DF_GOLDEN_CASES)
  string(REGEX MATCH "^[^ \t]+" name "${line}")
  if(name MATCHES "^fixture-" AND NOT TARGET deckfilter-fixture)
    continue()
  endif()
  add_test(NAME golden.${name}
           COMMAND bash ${DF_GOLDEN_DIR}/check-golden ${CMAKE_BINARY_DIR} ${name})
  set_tests_properties(golden.${name} PROPERTIES LABELS golden)
endforeach()
add_test(NAME golden.extensions-add-only-their-lines
         COMMAND bash ${DF_GOLDEN_DIR}/check-extensions ${CMAKE_BINARY_DIR})
set_tests_properties(golden.extensions-add-only-their-lines PROPERTIES LABELS golden)
