# The installation as a program outside the tree has it: installed into a
# prefix of its own (moved after installing), its files and symbols, a
# consumer built through find_package and one through pkg-config, and the
# installed command with its manual pages and completion.
if(TARGET deckfilter_host AND TARGET deckfilter-fixture)
  set(DF_INSTALL_WORK ${CMAKE_CURRENT_BINARY_DIR}/install-check)
  set(DF_INSTALL_SANITIZE $<IF:$<BOOL:${DF_SANITIZE}>,1,0>)
  foreach(stage prefix layout cmake pkgconfig command)
    add_test(NAME install.${stage}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check-install ${stage}
                     ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${DF_INSTALL_WORK}
                     $<TARGET_FILE:deckfilter-fixture> ${DF_INSTALL_SANITIZE})
    set_tests_properties(install.${stage} PROPERTIES LABELS install
                         ENVIRONMENT "${DF_RENDER_TEST_ENV}" TIMEOUT 300)
    if(stage STREQUAL "prefix")
      set_tests_properties(install.prefix PROPERTIES FIXTURES_SETUP deckfilter_installed)
    else()
      set_tests_properties(install.${stage} PROPERTIES FIXTURES_REQUIRED deckfilter_installed)
    endif()
  endforeach()
endif()

# Where the build tree's programs and libraries look for libraries: in the
# build tree, never in the current directory (check-runpath).
if(TARGET deckfilter_cmd)
  add_test(NAME install.build-tree-runpath
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check-runpath build ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR}/tests/samples/PowerPoint_4.ppt)
  set_tests_properties(install.build-tree-runpath PROPERTIES LABELS install)
endif()

# Reading no file or a plain one loads no libgsf; compound files load the
# module that reads them, and without it are refused (check-lazy-compound).
if(TARGET deckfilter_cmd)
  add_test(NAME install.lazy-compound
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/check-lazy-compound ${CMAKE_BINARY_DIR}
                   ${CMAKE_CURRENT_SOURCE_DIR}/samples ${CMAKE_CURRENT_BINARY_DIR}/lazy-compound)
  set_tests_properties(install.lazy-compound PROPERTIES LABELS install TIMEOUT 120)
endif()
