# Build conventions shared by every folder.
#
#   ZV_WERROR    warnings are errors (-Wall -Wextra are always on for our own code)
#   ZV_SANITIZE  everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ZV_FUZZ      clang only, implies ZV_SANITIZE: our libraries and the fuzz sources carry
#                libFuzzer's coverage instrumentation, every fuzz target is a libFuzzer
#                binary, and its test runs it on its seeds for a bounded number of inputs
#                (without ZV_FUZZ the test replays the seeds with tests/support/fuzz_driver.cpp)
#   ZV_UNITY_TESTS  test executables compile as unity builds (but those listed below)
include_guard(GLOBAL)

set(ZV_ROOT ${CMAKE_SOURCE_DIR})
set(ZV_TEST_OUTPUT ${CMAKE_BINARY_DIR}/tests)

if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZV_FUZZ needs clang")
  endif()
  set(ZV_SANITIZE ON)
endif()
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our own code: warnings on, and errors with ZV_WERROR.
# g++ 12 reports overlapping or over-long copies inside libstdc++'s std::string once -O3
# inlines them (GCC bugs 105329, 105651): those two checks are off for that compiler.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(ZV_GCC12_QUIET -Wno-restrict -Wno-stringop-overread)
endif()
function(zv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${ZV_GCC12_QUIET} $<$<BOOL:${ZV_WERROR}>:-Werror>)
endfunction()

# Code a fuzz target runs: with ZV_FUZZ, instrumented for libFuzzer's coverage feedback.
# Programs that link it without libFuzzer get the sanitizer runtime's empty callbacks.
function(zv_fuzz_instrument target)
  if(ZV_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# A library of ours: sources listed or globbed by the caller.
function(zv_library name kind)
  add_library(${name} ${kind} ${ARGN})
  zv_warnings(${name})
  zv_fuzz_instrument(${name})
endfunction()

find_package(GTest QUIET)
find_package(Threads REQUIRED)

set(ZV_FUZZ_TARGETS "" CACHE INTERNAL "")

# Test executables whose files share fixture headers that give one name different meanings
# (byte strings as std::string or as bytes): their files compile in unity groups by file-name
# family ("trie_", "seq_", …), at most six to a group.
set(ZV_TESTS_BY_FAMILY qelbase_tests qelspecial_tests qelconvert_tests qelmanage_tests qelapi_tests)

# zv_tests(LABEL <label> DIR <dir> LIBS <libs...> [DEFS <defs...>])
# Every <dir>/*_test.cpp goes into one GoogleTest executable <label>_<folder>_tests;
# every <dir>/fuzz_*.cpp becomes a fuzz target (see zv_fuzz).
function(zv_tests)
  cmake_parse_arguments(T "" "LABEL;DIR;NAME" "LIBS;DEFS;INCLUDES" ${ARGN})
  if(NOT T_NAME)
    set(T_NAME ${T_LABEL})
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${T_DIR}/fuzz_*.cpp)
  foreach(f ${fuzzers})
    get_filename_component(fname ${f} NAME_WE)
    zv_fuzz(NAME ${T_NAME}_${fname} LABEL ${T_LABEL} SOURCES ${f} LIBS ${T_LIBS} DEFS ${T_DEFS}
            INCLUDES ${T_INCLUDES} CORPUS ${T_DIR}/corpus/${fname})
  endforeach()
  if(NOT ZV_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp ${T_DIR}/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${T_NAME}_tests)
  add_executable(${exe} ${sources})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_OUTPUT})
  # Batches of test files compile as one, sharing the test framework's headers. (No
  # precompiled header: GCC 12 then warns inside the framework's headers.)
  if(ZV_UNITY_TESTS AND exe IN_LIST ZV_TESTS_BY_FAMILY)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set(family "")
    set(count 0)
    set(group 0)
    foreach(src ${sources})
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_.*" "" prefix ${stem})
      if(NOT prefix STREQUAL family OR count EQUAL 6)
        math(EXPR group "${group} + 1")
        set(family ${prefix})
        set(count 0)
      endif()
      math(EXPR count "${count} + 1")
      set_source_files_properties(${src} TARGET_DIRECTORY ${exe} PROPERTIES UNITY_GROUP ${exe}_${group})
    endforeach()
  elseif(ZV_UNITY_TESTS)
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
  zv_warnings(${exe})
  target_include_directories(${exe} PRIVATE ${T_DIR} ${T_INCLUDES})
  target_compile_definitions(${exe} PRIVATE ${T_DEFS}
    ZV_SOURCE_DIR="${ZV_ROOT}" ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(ZV_TEST_PER_CASE)
    include(GoogleTest)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "ZV_SOURCE_DIR=${ZV_ROOT}")
  else()
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "ZV_SOURCE_DIR=${ZV_ROOT}")
  endif()
endfunction()

# What every fuzz target links: the seed writer (tests/support/fuzz_seeds.cpp) and, without
# libFuzzer, the replay driver. Object libraries, so that the entry points libFuzzer looks
# up only weakly are linked in.
function(zv_fuzz_support)
  if(TARGET zv_fuzz_seeds)
    return()
  endif()
  add_library(zv_fuzz_seeds OBJECT ${ZV_ROOT}/tests/support/fuzz_seeds.cpp)
  target_include_directories(zv_fuzz_seeds PUBLIC ${ZV_ROOT}/tests/support)
  zv_warnings(zv_fuzz_seeds)
  if(NOT ZV_FUZZ)
    add_library(zv_fuzz_replay OBJECT ${ZV_ROOT}/tests/support/fuzz_driver.cpp)
    zv_warnings(zv_fuzz_replay)
  endif()
endfunction()

# zv_fuzz(NAME n LABEL l SOURCES s... LIBS l... [CORPUS dir])
# A fuzz target: its entry point, and ZvFuzzSeeds(), the valid inputs it starts from (made
# by the project's writers; see tests/support/fuzz_seeds.h). Two tests per target: one
# writes the seeds into fuzz/seeds/<n>, the other runs the target on them and on the
# committed corpus, as a libFuzzer run of ZV_FUZZ_TEST_RUNS inputs (ZV_FUZZ; two minutes at
# most, for the targets whose inputs grow large) or with the replay driver.
function(zv_fuzz)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS" "SOURCES;LIBS;DEFS;INCLUDES" ${ARGN})
  if(NOT ZV_FUZZ AND (NOT ZV_TESTS OR NOT ZV_FUZZ_REPLAY))
    return()
  endif()
  zv_fuzz_support()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE zv_fuzz_seeds)
  if(ZV_FUZZ)
    zv_fuzz_instrument(${F_NAME})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE zv_fuzz_replay)
  endif()
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  zv_warnings(${F_NAME})
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${F_NAME} PRIVATE ${F_DEFS}
    ZV_SOURCE_DIR="${ZV_ROOT}" ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)

  set(corpus)
  if(F_CORPUS AND EXISTS ${F_CORPUS})
    set(corpus ${F_CORPUS})
  endif()
  set(ZV_FUZZ_TARGETS ${ZV_FUZZ_TARGETS} ${F_NAME} CACHE INTERNAL "")
  set_target_properties(${F_NAME} PROPERTIES ZV_FUZZ_CORPUS "${corpus}")

  set(seeds ${CMAKE_BINARY_DIR}/fuzz/seeds/${F_NAME})
  add_test(NAME fuzz.seeds.${F_NAME}
           COMMAND ${CMAKE_COMMAND} -E env ZV_FUZZ_WRITE_SEEDS=${seeds} $<TARGET_FILE:${F_NAME}>)
  set_tests_properties(fuzz.seeds.${F_NAME} PROPERTIES LABELS ${F_LABEL} FIXTURES_SETUP seeds.${F_NAME})
  if(ZV_FUZZ)
    # The seeds folder comes first: libFuzzer adds what it finds there, not to the sources.
    add_test(NAME fuzz.${F_NAME}
             COMMAND ${F_NAME} -runs=${ZV_FUZZ_TEST_RUNS} -max_total_time=120 -seed=1 -timeout=60 -rss_limit_mb=3072
                     -print_final_stats=0 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz/${F_NAME}-
                     ${seeds} ${corpus})
  else()
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME} ${seeds} ${corpus})
  endif()
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS ${F_LABEL} FIXTURES_REQUIRED seeds.${F_NAME})
endfunction()

# fuzz/targets.txt: one line per fuzz target, "<program> <seeds folder> [<corpus folder>]",
# for the timed libFuzzer runs of scripts/test.sh. Called once all folders are added.
function(zv_fuzz_manifest)
  set(lines)
  foreach(t ${ZV_FUZZ_TARGETS})
    get_target_property(corpus ${t} ZV_FUZZ_CORPUS)
    string(STRIP "$<TARGET_FILE:${t}> ${CMAKE_BINARY_DIR}/fuzz/seeds/${t} ${corpus}" line)
    string(APPEND lines "${line}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${lines}")
endfunction()
