# Tests of the slide model, the renderer and the model-based commands.
# Fontconfig and pango keep their caches until the process ends; the leak
# checker of sanitizer builds is told so (the command carries the same
# suppressions built in).
set(DF_RENDER_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/lsan.supp")
add_executable(model_unit_tests unit/model/builder_test.cpp)
target_link_libraries(model_unit_tests PRIVATE deckfilter_model deckfilter_text_json GTest::gtest_main)
target_include_directories(model_unit_tests PRIVATE ${CMAKE_SOURCE_DIR})
gtest_discover_tests(model_unit_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}")

add_executable(render_tests render/render_test.cpp render/pictures_test.cpp render/eps_test.cpp
                            render/fills_test.cpp
                            render/reference_test.cpp render/document_info_test.cpp
                            render/writers_test.cpp)
target_link_libraries(render_tests PRIVATE deckfilter_render GTest::gtest_main)
if(TARGET deckfilter_fixtures)
  target_link_libraries(render_tests PRIVATE deckfilter_fixtures)
  target_compile_definitions(render_tests PRIVATE DF_TEST_HAVE_FIXTURES=1)
endif()
target_include_directories(render_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(render_tests PRIVATE
  DF_SAMPLES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/samples"
  DF_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/render"
  DF_FILTER_LIBRARY="$<TARGET_FILE:deckfilter>")
add_dependencies(render_tests deckfilter)
# Fixture decks drawn through the filter and the model, when the fixture
# writer is built.
if(TARGET deckfilter_fixtures)
  target_sources(render_tests PRIVATE render/fixture_drawing_test.cpp)
  target_link_libraries(render_tests PRIVATE deckfilter_fixtures)
endif()
gtest_discover_tests(render_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}")

# The PDF module's finishing step, on PDFs cairo draws in the test (C++17
# like the module: qpdf's headers).
add_executable(pdf_finish_tests render/pdf_test.cpp)
target_link_libraries(pdf_finish_tests PRIVATE deckfilter_pdf_finish deckfilter_render
                                               GTest::gtest_main)
set_target_properties(pdf_finish_tests PROPERTIES CXX_STANDARD 17)
gtest_discover_tests(pdf_finish_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}")

# The commands end to end: SVG, PDF and HTML output, text and info.
add_test(NAME render_commands
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/render/commands_test.sh $<TARGET_FILE:deckfilter_cmd>
          ${CMAKE_CURRENT_SOURCE_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/render-commands
          $<$<TARGET_EXISTS:deckfilter-fixture>:$<TARGET_FILE:deckfilter-fixture>>)
set_tests_properties(render_commands PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}" TIMEOUT 300)

# The PDF as archives and readers see it: its properties, XMP packet,
# outline, page labels and fonts, and what --pdfa adds.
add_test(NAME render_pdf_output
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/render/pdf_output_test.sh $<TARGET_FILE:deckfilter_cmd>
          ${CMAKE_CURRENT_SOURCE_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/render-pdf-output)
set_tests_properties(render_pdf_output PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}" TIMEOUT 300)

# The HTML page in headless Chromium: each slide against its PNG, the keys,
# find across slides, selection over the drawn glyphs, labelled pictures,
# printing one page per slide, the language of the text.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME render_html_viewer
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/render/html_viewer_test.py
          $<TARGET_FILE:deckfilter_cmd> $<TARGET_FILE:deckfilter-fixture>
          ${CMAKE_CURRENT_SOURCE_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/render-html-viewer)
set_tests_properties(render_html_viewer PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}" TIMEOUT 300)

# Reading without the drawing libraries: text, info and trace never load
# cairo, pango, libpng, libwmf or GraphicsMagick; drawing loads its module.
foreach(part commands module)
  add_test(NAME render_lazy_drawing.${part}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/render/lazy_drawing_test.sh ${part}
            $<TARGET_FILE:deckfilter_cmd> $<TARGET_FILE_DIR:deckfilter_host>
            ${CMAKE_CURRENT_SOURCE_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/render-lazy-drawing-${part})
  set_tests_properties(render_lazy_drawing.${part} PROPERTIES ENVIRONMENT "${DF_RENDER_TEST_ENV}"
                       TIMEOUT 120)
endforeach()
