# deckfilter batch: the parallel runner (host/batch.cpp) and its subcommand.
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)

add_library(deckfilter_batch STATIC ${CMAKE_SOURCE_DIR}/host/batch.cpp)
target_include_directories(deckfilter_batch PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(deckfilter_batch PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(deckfilter_batch PRIVATE -Wshadow -Wconversion -Wno-sign-conversion)
endif()
target_link_libraries(deckfilter_cmd PRIVATE deckfilter_batch)
