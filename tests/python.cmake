# The Python package's tests (pytest, with the interpreter the module was
# built for), one ctest per test file; the package imports from the build
# tree.
if(TARGET deckfilter_python AND TARGET deckfilter-fixture AND TARGET deckfilter_cmd)
  set(DF_PYTHON_TEST_ENV
    "PYTHONPATH=${DF_PYTHON_DIR}"
    "PYTHONDONTWRITEBYTECODE=1"
    "DF_CLI=$<TARGET_FILE:deckfilter_cmd>"
    "DF_FIXTURE_TOOL=$<TARGET_FILE:deckfilter-fixture>"
    "DF_SAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/samples")
  file(GLOB DF_PYTHON_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/test_*.py)
  foreach(file ${DF_PYTHON_TESTS})
    get_filename_component(name ${file} NAME_WE)
    string(REGEX REPLACE "^test_" "" name ${name})
    add_test(NAME python.${name}
             COMMAND ${DF_PYTHON_EXECUTABLE} -m pytest -q -p no:cacheprovider ${file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/python)
    set_tests_properties(python.${name} PROPERTIES LABELS python TIMEOUT 600
                         ENVIRONMENT "${DF_PYTHON_TEST_ENV}")
  endforeach()
endif()

# The package as installed by the installation test (tests/install.cmake).
if(TARGET deckfilter_python AND DEFINED DF_INSTALL_WORK)
  add_test(NAME python.installed
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/python/check-installed ${DF_PYTHON_EXECUTABLE}
                   ${DF_INSTALL_WORK}/prefix ${DF_PYTHON_PACKAGES} ${CMAKE_CURRENT_SOURCE_DIR}/samples)
  set_tests_properties(python.installed PROPERTIES LABELS "python;install" TIMEOUT 300
                       FIXTURES_REQUIRED deckfilter_installed)
endif()
