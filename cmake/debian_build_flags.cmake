# The compiler and linker flags Debian builds its own packages with, from
# dpkg-buildflags with every hardening feature on: a stack protector, fortified
# C library calls, read-only relocations bound at start-up (-z relro -z now),
# format-string checks, and file paths in the debug information relative to the
# source folder, so that two builds in different places give the same bytes.
# dpkg-buildflags also honours a builder's DEB_*FLAGS_APPEND and friends.
find_program(LEVELTOOLS_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(leveltools_dpkg_buildflags name out_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${LEVELTOOLS_DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out_var} ${flags} PARENT_SCOPE)
endfunction()

leveltools_dpkg_buildflags(CPPFLAGS debian_cppflags)
leveltools_dpkg_buildflags(CFLAGS debian_cflags)
leveltools_dpkg_buildflags(CXXFLAGS debian_cxxflags)
leveltools_dpkg_buildflags(LDFLAGS debian_ldflags)

# Newer dpkg releases add stack clash and control-flow protection; the
# compilers of older ones have them too, so they are asked for here as well.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "LEVELTOOLS_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag} AND NOT flag IN_LIST debian_cxxflags)
    list(APPEND debian_cflags ${flag})
    list(APPEND debian_cxxflags ${flag})
  endif()
endforeach()

# The build folder's own files (generated sources, the objects' working
# folders) by their path inside it, wherever the folder is: a later prefix map
# is tried first.
list(APPEND debian_cflags -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
list(APPEND debian_cxxflags -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

add_compile_options(${debian_cppflags} "$<$<COMPILE_LANGUAGE:C>:${debian_cflags}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${debian_cxxflags}>")
add_link_options(${debian_ldflags})
message(STATUS "Debian build flags: ${debian_cppflags} ${debian_cxxflags} ${debian_ldflags}")
