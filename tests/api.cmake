# The document interface, through the shared host library only (as a
# program outside the tree has it).
if(TARGET deckfilter_host AND TARGET deckfilter_fixtures)
  find_package(nlohmann_json REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DF_API_TEST_CAIRO REQUIRED IMPORTED_TARGET cairo)
  add_executable(api_tests ${CMAKE_CURRENT_SOURCE_DIR}/api/document_test.cpp)
  target_link_libraries(api_tests PRIVATE deckfilter_host deckfilter_fixtures
                                          nlohmann_json::nlohmann_json PkgConfig::DF_API_TEST_CAIRO
                                          GTest::gtest_main)
  target_compile_definitions(api_tests PRIVATE
    DF_SAMPLES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/samples" DF_VERSION="${PROJECT_VERSION}")
  add_dependencies(api_tests deckfilter deckfilter_draw deckfilter_magick deckfilter_pdf)
  gtest_discover_tests(api_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS api
                       ENVIRONMENT "${DF_RENDER_TEST_ENV}")
endif()
