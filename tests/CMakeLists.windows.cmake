# Tests of the 32-bit Windows build under Wine (label "windows"). They need
# this build's `deckfilter trace` and fixture writer, and the outputs of the
# MinGW build in DF_WINDOWS_BUILD_DIR (`make windows`; `make test` builds
# it first). Registered only where Wine and the MinGW tools are installed.
find_program(DF_WINE wine)
find_program(DF_MINGW_OBJDUMP i686-w64-mingw32-objdump)
set(DF_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-windows
    CACHE PATH "The MinGW build whose outputs the windows tests run")

if(DF_WINE AND DF_MINGW_OBJDUMP AND NOT DF_SANITIZE AND NOT WIN32)
  set(DF_WINE_CHECK bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-check)
  set(DF_WINE_DIRS ${CMAKE_BINARY_DIR} ${DF_WINDOWS_BUILD_DIR})

  # The Linux twin of the Windows probe: both reports must be the same.
  add_executable(entry_probe ${CMAKE_SOURCE_DIR}/windows/probe/entry_probe.c)
  target_include_directories(entry_probe PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(entry_probe PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(entry_probe deckfilter)

  # The first start of a Wine prefix is slow; every test below reuses it.
  add_test(NAME windows.prefix COMMAND ${DF_WINE_CHECK} setup ${DF_WINE_DIRS})
  set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 600)
  add_test(NAME windows.prefix_stop COMMAND ${DF_WINE_CHECK} cleanup ${DF_WINE_DIRS})
  set_tests_properties(windows.prefix_stop PROPERTIES FIXTURES_CLEANUP wine_prefix)

  add_test(NAME windows.imports
           COMMAND ${DF_WINE_CHECK} imports ${DF_WINE_DIRS} ${DF_MINGW_OBJDUMP})
  add_test(NAME windows.entry_table COMMAND ${DF_WINE_CHECK} probe ${DF_WINE_DIRS})

  # Inputs of the leak check: a compound file, a plain one, one behind the
  # prefix. The last test keeps memory on purpose and must be caught.
  set(DF_WINE_LEAK_CASES
      "pp4|sample:PowerPoint_4.ppt|0x602"
      "pp3|sample:PowerPoint_3.ppt|0x604"
      "be4-prefix-compound|fixture:be4-prefix-compound|0x61F")
  if(NOT TARGET deckfilter-fixture)
    list(FILTER DF_WINE_LEAK_CASES EXCLUDE REGEX "fixture:")
  endif()
  foreach(leakCase IN LISTS DF_WINE_LEAK_CASES)
    string(REPLACE "|" ";" leakCase "${leakCase}")
    list(GET leakCase 0 name)
    list(GET leakCase 1 input)
    list(GET leakCase 2 id)
    add_test(NAME windows.leak.${name} COMMAND ${DF_WINE_CHECK} leak ${DF_WINE_DIRS} ${input} ${id})
  endforeach()
  add_test(NAME windows.leak.detected
           COMMAND ${DF_WINE_CHECK} leak ${DF_WINE_DIRS} sample:PowerPoint_3.ppt 0x604
                   --leak-on-purpose)
  set_tests_properties(windows.leak.detected PROPERTIES WILL_FAIL TRUE)

  # Every golden case, and the cases only Windows runs: the trace under
  # Wine is the Linux trace, byte for byte.
  foreach(cases ${CMAKE_CURRENT_SOURCE_DIR}/golden/cases.txt
                ${CMAKE_CURRENT_SOURCE_DIR}/windows/cases.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases})
    file(STRINGS ${cases} lines REGEX "^[^#]")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "^[^ \t]+" name "${line}")
      if(line MATCHES "fixture:" AND NOT TARGET deckfilter-fixture)
        continue()
      endif()
      add_test(NAME windows.trace.${name}
               COMMAND ${DF_WINE_CHECK} trace ${DF_WINE_DIRS} ${cases} ${name})
    endforeach()
  endforeach()

  add_test(NAME windows.trace.stdout
           COMMAND ${DF_WINE_CHECK} trace ${DF_WINE_DIRS}
                   ${CMAKE_CURRENT_SOURCE_DIR}/golden/cases.txt sample-pp4 stdout)

  get_property(DF_WINE_TESTS DIRECTORY PROPERTY TESTS)
  list(FILTER DF_WINE_TESTS INCLUDE REGEX "^windows\\.")
  set_tests_properties(${DF_WINE_TESTS} PROPERTIES LABELS windows)
  list(REMOVE_ITEM DF_WINE_TESTS windows.prefix windows.prefix_stop windows.imports)
  set_tests_properties(${DF_WINE_TESTS} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 300)
endif()
