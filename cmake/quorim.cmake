# Build helpers shared by every layer.
#
# quorim_layer(<name> [DEPS <targets>...])
#   Makes the static library quorim_<name> from every *.cpp in the calling
#   folder except *_test.cpp, *_fuzz.cpp and *_main.cpp, and one test
#   program <name>_tests from the *_test.cpp files, registered with ctest
#   under the label "unit". Headers are included as "<folder>/<file>.h".
#
# quorim_program(<exe> <sources>... [LIBS <targets>...])
#   Makes an installed program linked with quorim_common.
#
# quorim_fuzz(<name> <source> [LIBS <targets>...])
#   Makes a libFuzzer target when QUORIM_FUZZ is on.

function(quorim_layer name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources "")
  set(test_sources "")
  foreach(src ${all_sources})
    if(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_(fuzz|main)\\.cpp$")
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  if(lib_sources)
    add_library(quorim_${name} STATIC ${lib_sources})
    set(vis PUBLIC)
  else()
    add_library(quorim_${name} INTERFACE)
    set(vis INTERFACE)
  endif()
  target_include_directories(quorim_${name} ${vis} ${PROJECT_SOURCE_DIR})
  target_link_libraries(quorim_${name} ${vis} ${Q_DEPS})
  if(test_sources AND NOT QUORIM_FUZZ)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE quorim_${name} ${Q_TEST_DEPS} GTest::gmock GTest::gtest_main)
    if(TARGET quorim_testing AND NOT name STREQUAL "testing")
      target_link_libraries(${name}_tests PRIVATE quorim_testing)
    endif()
    target_compile_definitions(${name}_tests PRIVATE
      QUORIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      QUORIM_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      QUORIM_BIN_DIR="${QUORIM_BIN_DIR}")
    gtest_discover_tests(${name}_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

function(quorim_program exe)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  if(QUORIM_FUZZ)
    return()
  endif()
  add_executable(${exe} ${Q_UNPARSED_ARGUMENTS})
  target_link_libraries(${exe} PRIVATE ${Q_LIBS} quorim_common)
  install(TARGETS ${exe} RUNTIME DESTINATION bin)
endfunction()

function(quorim_fuzz name source)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  if(NOT QUORIM_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${source})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${Q_LIBS})
  set_property(GLOBAL APPEND PROPERTY QUORIM_FUZZ_TARGETS fuzz_${name})
endfunction()
