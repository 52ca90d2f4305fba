# leveltools_program_test(NAME PROGRAM target VARIABLE var SCRIPT file
#                         [SKIP_RETURN_CODE code] [ENV name=value...])
#
# A test script run on one of the built programs: the script finds the program
# in the environment variable `var` and the command to run it with (the
# emulator of a cross build, Wine for the Windows build; empty natively) in
# `var`_LAUNCHER, plus any ENV settings. A script ending in .py runs with
# python3, any other with bash; a relative SCRIPT is relative to the calling
# CMakeLists.txt.
function(leveltools_program_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;VARIABLE;SCRIPT;SKIP_RETURN_CODE" "ENV")
  get_filename_component(script "${arg_SCRIPT}" ABSOLUTE)
  if(script MATCHES "\\.py$")
    set(interpreter python3)
  else()
    set(interpreter bash)
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ${arg_VARIABLE}=$<TARGET_FILE:${arg_PROGRAM}>
                   "${arg_VARIABLE}_LAUNCHER=${CMAKE_CROSSCOMPILING_EMULATOR}" ${arg_ENV}
                   ${interpreter} ${script})
  if(DEFINED arg_SKIP_RETURN_CODE)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE})
  endif()
endfunction()
