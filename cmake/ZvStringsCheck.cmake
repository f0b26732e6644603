# zv_strings_check(<name> PATTERN <regex> TABLES <files…> SOURCES <files…>): the string-key
# check of zv_check_string_keys (cmake/Zv.cmake) for keys found by a pattern: each literal in
# the sources that PATTERN matches, quotes included (e.g. "\"kSTR_[A-Za-z0-9_]+\""), must be a
# key of one of the tables (".strings" or ".plist") with a string of its own.
include_guard(GLOBAL)

function(zv_strings_check name)
  cmake_parse_arguments(arg "" "PATTERN" "TABLES;SOURCES" ${ARGN})
  zv_check_string_keys(${name} TABLES ${arg_TABLES} SOURCES ${arg_SOURCES} PATTERNS "${arg_PATTERN}")
endfunction()
