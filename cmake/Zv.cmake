# Build conventions shared by every folder.
#
#   ZV_WERROR    warnings are errors (-Wall -Wextra are always on for our own code)
#   ZV_SANITIZE  everything built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ZV_FUZZ      clang only, implies ZV_SANITIZE: our libraries and the fuzz sources carry
#                libFuzzer's coverage instrumentation, every fuzz target is a libFuzzer
#                binary, and its test runs it on its seeds for a bounded number of inputs
#                (without ZV_FUZZ the test replays the seeds with tests/support/fuzz_driver.cpp)
#   ZV_UNITY_TESTS  test executables compile as unity builds (but those listed below)
#   ZV_UNITY_LIBRARIES  our libraries compile as unity builds
#   ZV_TEST_OPTIMIZE  optimization of the test programs' own code (e.g. -O1; empty: the build
#                type's); the libraries and programs under test keep the build type's
#
# No compiled file depends on where the checkout lies (a compiler cache then serves another
# clone of the same sources): the unity files include their sources by relative paths, and
# the tests look their folders up when they run (tests/support/test_paths.h).
include_guard(GLOBAL)

set(ZV_ROOT ${CMAKE_SOURCE_DIR})
# The interpreter of the build's scripts, found once for every folder (a find runs the
# interpreter again to check it: seconds of each configure).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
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

# Test programs whose own code does much of the work they take time for: they keep the build
# type's optimization (the engine base's tests take two thirds longer at -O0).
set(ZV_TESTS_OPTIMIZED qelbase_tests)

# Test code of its own (test programs and their harness): ZV_TEST_OPTIMIZE, after the build
# type's flags, so that it wins.
function(zv_test_code target)
  if(ZV_TEST_OPTIMIZE AND NOT target IN_LIST ZV_TESTS_OPTIMIZED)
    target_compile_options(${target} PRIVATE ${ZV_TEST_OPTIMIZE})
  endif()
endfunction()

# Code a fuzz target runs: with ZV_FUZZ, instrumented for libFuzzer's coverage feedback.
# Programs that link it without libFuzzer get the sanitizer runtime's empty callbacks.
function(zv_fuzz_instrument target)
  if(ZV_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# Names every source file defines for itself (the log tag of its messages): each file's
# own in a unity file.
set(ZV_UNITY_FILE_LOCAL_NAMES kTag)

# zv_unity(<target> [BATCH <n>] [FAMILIES])
# Compiles the target's C++ sources in unity files of up to <n> sources each (default 8),
# made when the folder's CMakeLists.txt has been read (sources and properties set later
# there count). With FAMILIES a batch holds only files whose names start alike ("trie_",
# "seq_" …), at most six. A source with SKIP_UNITY_BUILD_INCLUSION or GENERATED compiles on
# its own. The unity files include the sources by paths relative to themselves, so that
# neither their text nor the file names the compiler records depend on the checkout's place.
function(zv_unity target)
  cmake_parse_arguments(U "FAMILIES" "BATCH" "" ${ARGN})
  if(NOT U_BATCH)
    set(U_BATCH 8)
  endif()
  if(U_FAMILIES)
    set(U_BATCH 6)
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL zv_unity_write [[${target}]] [[${U_BATCH}]] [[${U_FAMILIES}]])")
endfunction()

function(zv_unity_write target batch families)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/zv-unity/${target})
  set(kept)
  set(units)
  set(content)
  set(family "")
  set(count 0)
  set(unit 0)
  foreach(src ${sources})
    set(path ${src})
    if(NOT IS_ABSOLUTE ${path})
      set(path ${source_dir}/${path})
    endif()
    set(alone ON)
    if(path MATCHES "\\.(cpp|cc|cxx)$" AND NOT src MATCHES "\\$<")
      get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(generated ${path} GENERATED)
      if(NOT skip AND NOT generated)
        set(alone OFF)
      endif()
    endif()
    if(alone)
      list(APPEND kept ${src})
      continue()
    endif()
    set(next OFF)
    if(count EQUAL batch)
      set(next ON)
    endif()
    if(families)
      get_filename_component(stem ${path} NAME_WE)
      string(REGEX REPLACE "_.*" "" prefix ${stem})
      if(count GREATER 0 AND NOT prefix STREQUAL family)
        set(next ON)
      endif()
      set(family ${prefix})
    endif()
    if(next)
      zv_unity_flush()
    endif()
    file(RELATIVE_PATH rel ${dir} ${path})
    foreach(name ${ZV_UNITY_FILE_LOCAL_NAMES})
      string(APPEND content "#define ${name} ${name}_${unit}_${count}\n")
    endforeach()
    string(APPEND content "#include \"${rel}\"\n")
    foreach(name ${ZV_UNITY_FILE_LOCAL_NAMES})
      string(APPEND content "#undef ${name}\n")
    endforeach()
    math(EXPR count "${count} + 1")
  endforeach()
  zv_unity_flush()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
  # A class of a source file whose member's type is in that file's anonymous namespace: GCC
  # warns once the file is included into another, as if the class were in a header.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Writes the unity file being filled (a part of zv_unity_write; a macro, it sets its variables).
macro(zv_unity_flush)
  if(count GREATER 0)
    set(unit_file ${dir}/unity_${unit}.cpp)
    file(CONFIGURE OUTPUT ${unit_file} CONTENT "/* generated: a unity batch of ${target} */\n${content}" @ONLY)
    list(APPEND units ${unit_file})
    math(EXPR unit "${unit} + 1")
    set(content)
    set(count 0)
  endif()
endmacro()

# zv_tested_only(<targets...>): a build that only runs the tests and fuzz targets (a tree built
# with "cmake --build" and no target) leaves out the targets given and every static and object
# library; a library is still built when something built links it.
function(zv_tested_only)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC|OBJECT)_LIBRARY$")
        set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endforeach()
  endwhile()
  set_target_properties(${ARGN} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# A library of ours: sources listed or globbed by the caller.
function(zv_library name kind)
  add_library(${name} ${kind} ${ARGN})
  zv_warnings(${name})
  zv_fuzz_instrument(${name})
  if(ZV_UNITY_LIBRARIES AND NOT kind STREQUAL "INTERFACE")
    zv_unity(${name})
  endif()
endfunction()

# What every test, fuzz and benchmark program links: the run-time look-up of the checkout
# and the build tree (ZV_SOURCE_DIR, ZV_BINARY_DIR and the paths made by zv_test_definitions).
function(zv_test_paths target)
  if(NOT TARGET zv_test_paths)
    add_library(zv_test_paths STATIC ${ZV_ROOT}/tests/support/test_paths.cpp)
    zv_warnings(zv_test_paths)
  endif()
  target_link_libraries(${target} PRIVATE zv_test_paths)
  # (With g++ a test program's precompiled header includes it: see zv_pch_assign.)
  target_compile_options(${target} PRIVATE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZV_PCH_PATHS>>>:SHELL:-include ${ZV_ROOT}/tests/support/test_paths.h>")
endfunction()

# zv_test_definitions(<target> <NAME=value>...)
# Compile definitions of a test, fuzz or benchmark program. A value that is a file of the
# build ("$<TARGET_FILE:…>") or a path in the build tree or the checkout becomes that path
# looked up when the program runs: the objects stay the same wherever the checkout lies.
function(zv_test_definitions target)
  set(defs)
  foreach(d ${ARGN})
    if(d MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=\"?([^\"]*)\"?$")
      set(name ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      string(LENGTH "${CMAKE_BINARY_DIR}/" binary_length)
      string(LENGTH "${ZV_ROOT}/" root_length)
      string(FIND "${value}" "${CMAKE_BINARY_DIR}/" in_binary)
      string(FIND "${value}" "${ZV_ROOT}/" in_root)
      if(value MATCHES "^\\$<TARGET_FILE:[^>]*>$")
        set(d "${name}=ZV_BINARY_PATH(\"/$<PATH:RELATIVE_PATH,${value},${CMAKE_BINARY_DIR}>\")")
      elseif(value STREQUAL CMAKE_BINARY_DIR)
        set(d "${name}=ZV_BINARY_DIR")
      elseif(value STREQUAL ZV_ROOT)
        set(d "${name}=ZV_SOURCE_DIR")
      elseif(in_binary EQUAL 0)
        string(SUBSTRING "${value}" ${binary_length} -1 rest)
        set(d "${name}=ZV_BINARY_PATH(\"/${rest}\")")
      elseif(in_root EQUAL 0)
        string(SUBSTRING "${value}" ${root_length} -1 rest)
        set(d "${name}=ZV_SOURCE_PATH(\"/${rest}\")")
      endif()
    endif()
    list(APPEND defs "${d}")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${defs})
endfunction()

find_package(GTest QUIET)
find_package(Threads REQUIRED)
# Qt's test library defines the test's source and build folders for QFINDTESTDATA, which our
# tests do not use: left out, as no object may depend on where the checkout lies.
if(ZV_TESTS)
  find_package(Qt6 QUIET COMPONENTS Test)
  if(TARGET Qt6::Test)
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  endif()
endif()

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
  # CTest runs it through tests/support/run_test.sh (its own temporary and runtime folders).
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_OUTPUT}
                        CROSSCOMPILING_EMULATOR ${ZV_ROOT}/tests/support/run_test.sh)
  # Batches of test files compile as one, sharing the test framework's headers (which are
  # precompiled besides: zv_pch_test).
  if(ZV_UNITY_TESTS AND exe IN_LIST ZV_TESTS_BY_FAMILY)
    zv_unity(${exe} FAMILIES)
  elseif(ZV_UNITY_TESTS)
    zv_unity(${exe} BATCH 6)
  endif()
  zv_warnings(${exe})
  zv_test_code(${exe})
  zv_pch_test(${exe})
  target_include_directories(${exe} PRIVATE ${T_DIR} ${T_INCLUDES})
  zv_test_definitions(${exe} ${T_DEFS})
  zv_test_paths(${exe})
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
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                        CROSSCOMPILING_EMULATOR ${ZV_ROOT}/tests/support/run_test.sh)
  zv_warnings(${F_NAME})
  target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  zv_test_definitions(${F_NAME} ${F_DEFS})
  zv_test_paths(${F_NAME})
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

# zv_data_folder(<target> <source folder> <folder below share/zorivane2>)
# Every file below the source folder (subfolders kept) copied into the build's data output
# by the custom target <target> (built with ALL) and installed to the same place.
function(zv_data_folder target from to)
  file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${from} CONFIGURE_DEPENDS ${from}/*)
  set(outputs)
  foreach(name ${names})
    set(out ${CMAKE_BINARY_DIR}/share/zorivane2/${to}/${name})
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${from}/${name} ${out} DEPENDS ${from}/${name}
                       VERBATIM)
    list(APPEND outputs ${out})
    get_filename_component(folder ${name} DIRECTORY)
    install(FILES ${from}/${name} DESTINATION share/zorivane2/${to}/${folder})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# zv_desktop_test(<name> SOURCES <files...> [PROGRAMS <targets...>] [LABELS <labels...>]
#                 [LIBS <libs...>] [DEFS <defs...>] [INCLUDES <dirs...>] [TIMEOUT <seconds>]
#                 [SHIPPED_DATA])
# A test program <name>_desktop_tests on the desktop harness (tests/desktop): labels
# "desktop" and the given ones; it runs the programs (built first) on a private X server and
# is skipped (exit code 77) on a machine without Xvfb or openbox. SHIPPED_DATA: its data
# folder joins the build's data output with ZV_SHIPPED_DATA_DIR (the shipped dictionaries,
# which a sanitizer build takes from the g++ build), as the end-to-end tests' is. With
# ZV_DESKTOP_TESTS off the program is left out of ALL and no test is registered.
function(zv_desktop_test name)
  cmake_parse_arguments(D "SHIPPED_DATA" "TIMEOUT" "SOURCES;PROGRAM;PROGRAMS;LABELS;LIBS;DEFS;INCLUDES" ${ARGN})
  if(NOT ZV_TESTS)
    return()
  endif()
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 300)
  endif()
  set(exe ${name}_desktop_tests)
  add_executable(${exe} ${D_SOURCES})
  set(launcher ${ZV_ROOT}/tests/support/run_test.sh)
  if(D_SHIPPED_DATA)
    # One program as launcher (test discovery takes no arguments with it).
    set(launcher ${CMAKE_BINARY_DIR}/tests/run_test_with_data.sh)
    file(WRITE ${launcher} "#!/bin/sh\nexec '${ZV_ROOT}/tests/support/run_test.sh' \
'${ZV_ROOT}/inputmethod/app/tests/with-data.sh' '${CMAKE_BINARY_DIR}/share/zorivane2' '${ZV_SHIPPED_DATA_DIR}' - \"$@\"\n")
    file(CHMOD ${launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_OUTPUT}
                        CROSSCOMPILING_EMULATOR ${launcher})
  zv_warnings(${exe})
  zv_test_code(${exe})
  zv_pch_test(${exe})
  target_include_directories(${exe} PRIVATE ${D_INCLUDES})
  zv_test_definitions(${exe} ${D_DEFS})
  zv_test_paths(${exe})
  target_link_libraries(${exe} PRIVATE ZvDesktopTest ${D_LIBS})
  foreach(p ${D_PROGRAM} ${D_PROGRAMS})
    add_dependencies(${exe} ${p})
  endforeach()
  set(labels desktop ${D_LABELS})
  if(NOT ZV_DESKTOP_TESTS)
    # A build that runs no desktop test (the sanitizer build of the test command) does not
    # build them; the target stays for the folders that add dependencies to it.
    set_target_properties(${exe} ZvDesktopTest zvdesktopprobe PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(ZV_TEST_PER_CASE)
    include(GoogleTest)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77 TIMEOUT ${D_TIMEOUT})
  else()
    # One test runs every case of the program (a dozen windowed cases in some, each a
    # private X server and the programs' starts): three times a case's time-out.
    math(EXPR program_timeout "${D_TIMEOUT} * 3")
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${labels}" SKIP_RETURN_CODE 77 TIMEOUT ${program_timeout})
  endif()
endfunction()

# zv_check_string_keys(<name> TABLES <.strings or .plist...> SOURCES <files...>
#                      [CALLS <function names...>] [PATTERNS <regexes...>]
#                      [PLIST_KEYS <file.plist:Key...>] [KEYS <keys...>])
# A build-time check that every key the sources look up (the first argument of each call of
# the named functions when it is a string literal; each literal a pattern matches, quotes
# included), every Key value of the property lists and every key given has its string in one
# of the tables, and that no key written as an identifier (kSTR_Name, name.title) is its own
# string. The build fails listing the keys that do not. (scripts/check-string-keys.py)
function(zv_check_string_keys name)
  cmake_parse_arguments(S "" "" "TABLES;CALLS;PATTERNS;SOURCES;PLIST_KEYS;KEYS" ${ARGN})
  set(args)
  set(depends ${ZV_ROOT}/scripts/check-string-keys.py)
  foreach(t ${S_TABLES})
    list(APPEND args --table ${t})
    list(APPEND depends ${t})
  endforeach()
  foreach(c ${S_CALLS})
    list(APPEND args --call ${c})
  endforeach()
  foreach(p ${S_PATTERNS})
    list(APPEND args --pattern ${p})
  endforeach()
  foreach(s ${S_SOURCES})
    list(APPEND args --source ${s})
    list(APPEND depends ${s})
  endforeach()
  foreach(p ${S_PLIST_KEYS})
    list(APPEND args --plist-key ${p})
    string(REGEX REPLACE ":[^:]*$" "" file ${p})
    list(APPEND depends ${file})
  endforeach()
  foreach(k ${S_KEYS})
    list(APPEND args --key ${k})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.strings-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${ZV_ROOT}/scripts/check-string-keys.py ${args} --stamp ${stamp}
    DEPENDS ${depends}
    COMMENT "Checking the string keys of ${name}"
    VERBATIM)
  add_custom_target(${name}_string_keys ALL DEPENDS ${stamp})
endfunction()

# Precompiled headers of the test programs. GoogleTest (and Qt's widgets for the Qt test
# programs) compile once per kind of test program, in a donor program of that kind, and every
# test program of the kind reuses them; a test program of no kind whose code is several units
# has its own. Only installed headers go in (and, with g++, tests/support/test_paths.h, which
# test programs include first): a clang precompiled header names its files by absolute paths.
# The compiler cache keys a unit on the precompiled header's bytes, and these do not depend on
# where the checkout lies (its inputs go through the cache too).
option(ZV_PCH "Precompile the test framework's headers for the test programs" ON)
# With clang, CMake names the header as "-Xclang -include -Xclang <absolute path>", which the
# compiler cache keeps in its key: the header goes through the driver's -include instead (the
# cache makes it relative) and the precompiled header through -include-pch. Its own extension
# keeps the driver from taking a precompiled header left beside the header while building it.
# The files it was made from are embedded in it: one that came from the cache names the other
# clone's header, which clang reads through it and which need not be there any more.
if(ZV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_PCH_EXTENSION .zvpch)
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -Xclang -fmodules-embed-all-files -include <PCH_HEADER>
      -x c++-header)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE>)
endif()
set(ZV_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)
set(ZV_PCH_QT <QtCore/QObject> <QtCore/QString> <QtCore/QTimer> <QtGui/QKeyEvent> <QtGui/QPainter>
    <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QPushButton>
    <QtWidgets/QLineEdit> <QtWidgets/QBoxLayout> <QtWidgets/QComboBox>)

# A test program joins the precompiled headers (assigned once every folder is read).
function(zv_pch_test target)
  if(ZV_PCH)
    set_property(GLOBAL APPEND PROPERTY ZV_PCH_TESTS ${target})
    zv_pch_options(${target})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ uses a precompiled header only when nothing comes before it.
      set_target_properties(${target} PROPERTIES ZV_PCH_PATHS ON)
    endif()
  endif()
endfunction()

# Options every unit of a precompiled header and its users share: -pthread (which some of
# their libraries ask for) on all. g++ 12 reports out-of-bounds copies inside libstdc++'s
# std::basic_string once its headers come precompiled (as ZV_GCC12_QUIET's): off there (the
# sanitizer build runs the same tests under AddressSanitizer).
function(zv_pch_options target)
  target_compile_options(${target} PRIVATE -pthread
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds -Wno-stringop-overflow>)
endfunction()

# The headers a precompiled header of test code holds: GoogleTest's, and with g++ the test
# paths' (test programs include them first); the header list is given.
function(zv_pch_headers target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_include_directories(${target} PRIVATE ${ZV_ROOT}/tests/support)
    target_precompile_headers(${target} PRIVATE <test_paths.h> ${ARGN})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # No time stamps in it (the compiler cache then serves it). A unit of another clone may
    # use the cached one, which names the first clone's files: their look-up is left out.
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp" "SHELL:-Xclang -fno-validate-pch")
  endif()
endfunction()

# zv_pch_links(<target> <out>): every library whose options <target>'s code compiles with (the
# imported ones by name: they need not be visible here).
function(zv_pch_links target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(NOT TARGET ${t})
      continue()
    endif()
    set(links)
    if(t STREQUAL target)
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l ${links})
      # ($<LINK_ONLY:…>, a static library's own dependency, gives its users no options.)
      if(NOT l MATCHES "\\$<")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The donor program of a kind: an empty test program with the test programs' options.
function(zv_pch_donor name)
  cmake_parse_arguments(P "" "" "LIBS;DEFS;HEADERS" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  add_executable(${name} ${ZV_ROOT}/tests/support/pch_donor.cpp)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_OUTPUT})
  zv_warnings(${name})
  zv_test_code(${name})
  zv_pch_options(${name})
  target_compile_definitions(${name} PRIVATE ${P_DEFS})
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  zv_pch_headers(${name} ${P_HEADERS})
endfunction()

function(zv_pch_assign)
  get_property(tests GLOBAL PROPERTY ZV_PCH_TESTS)
  foreach(t ${tests})
    zv_pch_links(${t} links)
    set(qt OFF)
    set(no_keywords OFF)
    set(widgets OFF)
    foreach(l ${links})
      if(l MATCHES "^Qt6::")
        set(qt ON)
      endif()
      if(l STREQUAL "Qt6::Widgets")
        set(widgets ON)
      endif()
      if(TARGET ${l})
        get_target_property(defs ${l} INTERFACE_COMPILE_DEFINITIONS)
        if(defs AND "QT_NO_KEYWORDS" IN_LIST defs)
          set(no_keywords ON)
        endif()
      endif()
    endforeach()
    get_target_property(defs ${t} COMPILE_DEFINITIONS)
    if(defs AND "QT_NO_KEYWORDS" IN_LIST defs)
      set(no_keywords ON)
    endif()
    get_target_property(sources ${t} SOURCES)
    list(LENGTH sources units)
    if(t IN_LIST ZV_TESTS_OPTIMIZED OR (qt AND NOT (widgets AND no_keywords)))
      # Options of its own: a precompiled header of its own, when it saves more than it costs.
      if(units GREATER 1)
        if(widgets)
          zv_pch_headers(${t} ${ZV_PCH_GTEST} ${ZV_PCH_QT})
        else()
          zv_pch_headers(${t} ${ZV_PCH_GTEST})
        endif()
      else()
        set_target_properties(${t} PROPERTIES ZV_PCH_PATHS OFF)
      endif()
    elseif(qt)
      # (Qt's targets, imported in the folders that use them, are not seen here.)
      find_package(Qt6 REQUIRED COMPONENTS Widgets)
      zv_pch_donor(zv_pch_qt_tests LIBS Qt6::Widgets DEFS QT_NO_KEYWORDS HEADERS ${ZV_PCH_GTEST} ${ZV_PCH_QT})
      target_precompile_headers(${t} REUSE_FROM zv_pch_qt_tests)
    else()
      zv_pch_donor(zv_pch_tests HEADERS ${ZV_PCH_GTEST})
      target_precompile_headers(${t} REUSE_FROM zv_pch_tests)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${t} PRIVATE "SHELL:-Xclang -fno-validate-pch")
    endif()
  endforeach()
endfunction()
if(ZV_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zv_pch_assign)
endif()
