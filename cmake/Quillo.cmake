# quillo_module(<name> SOURCES ... [LIBS ...]): a static library `quillo_<name>` with `src/` on the
# include path, so headers are included as "module/file.hpp".
function(quillo_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(quillo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(quillo_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(quillo_${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# quillo_unit_test(<name> SOURCES ... [LIBS ...]): a GoogleTest executable registered with CTest and
# built by the `quillo_unit_tests` target (which the sanitizer build runs).
function(quillo_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests/unit")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUILLO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILLO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
  add_dependencies(quillo_unit_tests ${name})
endfunction()
