# lw_add_gtest(<target> SOURCES ... [LIBS ...] [COST <n>])
#
# One GoogleTest executable. Its tests are labelled by the name of their test
# suite: suites ending in "Corpus" are labelled corpus, "Slow" slow, "E2e" e2e,
# everything else unit. Tests find their folders through the environment:
# LW_TEST_OUTPUT (where to write files), LW_CORPUS (the shared corpus),
# LW_SOURCE_DIR (the project). Each test process gets a temporary folder of
# its own (TMPDIR), so tests run side by side never share temporary files.
function(lw_add_gtest target)
  cmake_parse_arguments(ARG "" "COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/test_process_temp_folder.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Line tables are all a failing test or a sanitizer's report needs; the
  # full debug information of the test macros' templates is about a quarter
  # of the tests' compile time.
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
  # Every test file reads the test framework's headers: read once a target.
  # Read so, the standard library's code is no longer a system header's to
  # GCC 12, which then takes its inlined copies of strings made from
  # literals for copies out of bounds; the sanitizers' run checks bounds.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <filesystem> <string> <vector>)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
  set(env "LW_TEST_OUTPUT=${LW_TEST_OUTPUT_DIR}" "LW_CORPUS=${LW_CORPUS_DIR}"
          "LW_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "QT_QPA_PLATFORM=offscreen")
  target_compile_definitions(${target} PRIVATE
    LW_TEST_OUTPUT_DIR="${LW_TEST_OUTPUT_DIR}" LW_CORPUS_DIR="${LW_CORPUS_DIR}"
    LW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A long test given a cost starts before the others, so a run on few
  # processors does not end waiting for it alone.
  set(cost)
  if(ARG_COST)
    set(cost COST ${ARG_COST})
  endif()
  foreach(kind Corpus Slow E2e)
    string(TOLOWER ${kind} label)
    gtest_discover_tests(${target} TEST_FILTER "*${kind}.*:*${kind}/*"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${label} ENVIRONMENT "${env}" ${cost})
  endforeach()
  gtest_discover_tests(${target} TEST_FILTER "-*Corpus.*:*Corpus/*:*Slow.*:*Slow/*:*E2e.*:*E2e/*"
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit ENVIRONMENT "${env}")
endfunction()

# lw_add_benchmark(<target> SOURCES ... [LIBS ...]): a Google Benchmark program,
# built but not run by the tests.
function(lw_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # Timings under the sanitizers tell nothing: no benchmarks there.
  if(NOT TARGET benchmark::benchmark OR LW_SANITIZE)
    return()
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
