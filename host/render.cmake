# The slide model (built from the filter's output routines) and the renderer:
# cairo and pango for drawing; libwmf's player, our bitmap reader and GraphicsMagick
# for embedded pictures.
pkg_check_modules(RENDER_DEPS REQUIRED IMPORTED_TARGET cairo cairo-svg cairo-pdf cairo-png pangocairo)
pkg_check_modules(MAGICK REQUIRED IMPORTED_TARGET GraphicsMagick++)
find_library(DF_WMFLITE wmflite REQUIRED)

add_library(deckfilter_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_text.cpp)
target_link_libraries(deckfilter_model PUBLIC deckfilter_host)

add_library(deckfilter_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictures_dib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pictures_wmf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_html.cpp)
target_link_libraries(deckfilter_render PUBLIC deckfilter_model PkgConfig::RENDER_DEPS
                      PRIVATE ${DF_WMFLITE} ${CMAKE_DL_LIBS})

# Mac pictures and EPS: GraphicsMagick in a module of its own, loaded only
# when such a picture is met (its start-up costs more than a whole render).
add_library(deckfilter_magick MODULE ${CMAKE_CURRENT_LIST_DIR}/pictures_magick.cpp)
target_link_libraries(deckfilter_magick PRIVATE PkgConfig::MAGICK)
set_target_properties(deckfilter_magick PROPERTIES PREFIX "lib" OUTPUT_NAME deckfilter_magick
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
add_dependencies(deckfilter_render deckfilter_magick)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(deckfilter_model PRIVATE -Wshadow)
  target_compile_options(deckfilter_render PRIVATE -Wshadow)
endif()
