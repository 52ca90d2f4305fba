# The packages of `cpack` in a build folder: `cpack -G DEB` natively (the
# Debian packages leveltools and orlivan), `cpack -G ZIP` in the Windows build.
set(CPACK_PACKAGE_NAME leveltools)
set(CPACK_PACKAGE_VENDOR "Level tools developers")
set(CPACK_PACKAGE_CONTACT "Level tools developers <leveltools@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL leveltools)
  if(TARGET orlivan)
    list(APPEND CPACK_COMPONENTS_ALL orlivan)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from the shared libraries the programs link (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Each description is its summary line, then lines of at most 80 columns,
  # which Debian shows as they are. CPack adds no summary of its own while
  # CPACK_PACKAGE_DESCRIPTION_SUMMARY keeps its default.
  set(CPACK_DEBIAN_LEVELTOOLS_PACKAGE_NAME leveltools)
  set(CPACK_DEBIAN_LEVELTOOLS_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_LEVELTOOLS_PACKAGE_SUGGESTS orlivan)
  string(JOIN "\n" CPACK_DEBIAN_LEVELTOOLS_DESCRIPTION
         "command-line content tools for level designers"
         "KESTRAM moves every prop of a props file by an X and a Z amount and"
         "writes the result to qel_out.prp. raw2tga turns a RAW heightmap into an"
         "8-bit grayscale TGA image (or a PGM or PNG), and img2raw turns such an"
         "image back into a RAW heightmap. datafile reads and writes files in the forms"
         "of KESTRAM's data file layer: scrambled, compressed and inside archives."
         "None of them needs a window system.")

  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_NAME orlivan)
  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_SOURCE leveltools)
  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_SECTION graphics)
  string(JOIN "\n" CPACK_DEBIAN_ORLIVAN_DESCRIPTION
         "heightmap converter dialog for level designers"
         "ORLIVAN is a dialog program that turns a RAW heightmap (headerless"
         "8-bit samples forming a square) into an 8-bit grayscale TGA image,"
         "cropped to the width and height the user types. The leveltools"
         "package has the same conversion as the command raw2tga.")
endif()

include(CPack)
