# The packages of `cpack` in a build folder: `cpack -G DEB` natively,
# `cpack -G ZIP` in the Windows build.
set(CPACK_PACKAGE_NAME leveltools)
set(CPACK_PACKAGE_VENDOR "Level tools developers")
set(CPACK_PACKAGE_CONTACT "Level tools developers <leveltools@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "content tools for level designers")
# Debian shows the long description as it is: lines of at most 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Two content tools for level designers, and two helpers."
       "KESTRAM moves every prop of a props file by an X and a Z amount and"
       "writes the result to qel_out.prp. ORLIVAN is a dialog program that"
       "turns a RAW heightmap into an 8-bit grayscale TGA image."
       "raw2tga makes the same conversion from the command line; datafile"
       "reads and writes files in the forms of KESTRAM's data file layer:"
       "scrambled, compressed and inside archives.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the shared libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
