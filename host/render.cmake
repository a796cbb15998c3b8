# The slide model (built from the filter's output routines) and the renderer:
# cairo and pango for drawing, GraphicsMagick for embedded pictures.
pkg_check_modules(RENDER_DEPS REQUIRED IMPORTED_TARGET cairo cairo-svg cairo-pdf cairo-png pangocairo)
pkg_check_modules(MAGICK REQUIRED IMPORTED_TARGET GraphicsMagick++)

add_library(deckfilter_model STATIC
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_text.cpp)
target_link_libraries(deckfilter_model PUBLIC deckfilter_host)

add_library(deckfilter_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_html.cpp)
target_link_libraries(deckfilter_render PUBLIC deckfilter_model PkgConfig::RENDER_DEPS)
# GraphicsMagick's headers trip warnings that are not ours.
target_link_libraries(deckfilter_render PRIVATE PkgConfig::MAGICK)
get_target_property(DF_MAGICK_INCLUDES PkgConfig::MAGICK INTERFACE_INCLUDE_DIRECTORIES)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pictures.cpp PROPERTIES
  COMPILE_OPTIONS "-isystem;${DF_MAGICK_INCLUDES}")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(deckfilter_model PRIVATE -Wshadow)
  target_compile_options(deckfilter_render PRIVATE -Wshadow)
endif()
