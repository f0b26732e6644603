# Build conventions shared by every folder.
include_guard(GLOBAL)

set(ZV_ROOT ${CMAKE_SOURCE_DIR})
set(ZV_TEST_OUTPUT ${CMAKE_BINARY_DIR}/tests)

if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZV_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings are errors in our own code.
function(zv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A library of ours: sources listed or globbed by the caller.
function(zv_library name kind)
  add_library(${name} ${kind} ${ARGN})
  zv_warnings(${name})
endfunction()

find_package(GTest QUIET)
find_package(Threads REQUIRED)

set(ZV_FUZZ_TARGETS "" CACHE INTERNAL "")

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
  if(NOT ZV_TESTS OR ZV_FUZZ)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp ${T_DIR}/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${T_NAME}_tests)
  add_executable(${exe} ${sources})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_OUTPUT})
  zv_warnings(${exe})
  target_include_directories(${exe} PRIVATE ${T_DIR} ${T_INCLUDES})
  target_compile_definitions(${exe} PRIVATE ${T_DEFS}
    ZV_SOURCE_DIR="${ZV_ROOT}" ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  include(GoogleTest)
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} ENVIRONMENT "ZV_SOURCE_DIR=${ZV_ROOT}")
endfunction()

# zv_fuzz(NAME n LABEL l SOURCES s... LIBS l... [CORPUS dir])
# With ZV_FUZZ: a libFuzzer executable. Otherwise: the same entry point linked with a
# small driver that replays the corpus and a fixed set of random inputs, run as a test.
function(zv_fuzz)
  cmake_parse_arguments(F "" "NAME;LABEL;CORPUS" "SOURCES;LIBS;DEFS;INCLUDES" ${ARGN})
  if(ZV_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  elseif(ZV_TESTS)
    add_executable(${F_NAME} ${F_SOURCES} ${ZV_ROOT}/tests/support/fuzz_driver.cpp)
  else()
    return()
  endif()
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  zv_warnings(${F_NAME})
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${F_NAME} PRIVATE ${F_DEFS}
    ZV_SOURCE_DIR="${ZV_ROOT}" ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  set(ZV_FUZZ_TARGETS ${ZV_FUZZ_TARGETS} ${F_NAME} CACHE INTERNAL "")
  if(NOT ZV_FUZZ)
    set(args)
    if(F_CORPUS AND EXISTS ${F_CORPUS})
      set(args ${F_CORPUS})
    endif()
    add_test(NAME fuzz.${F_NAME} COMMAND ${F_NAME} ${args})
    set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS ${F_LABEL})
  endif()
endfunction()
