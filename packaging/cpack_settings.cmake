# The packages of `cpack` in a build folder: `cpack -G DEB` natively (the
# Debian packages leveltools and orlivan), `cpack -G ZIP` and `cpack -G NSIS`
# (the zip and the installer) in each Windows build, 32-bit and 64-bit.
set(CPACK_PACKAGE_NAME leveltools)
set(CPACK_PACKAGE_VENDOR "Level tools developers")
set(CPACK_PACKAGE_CONTACT "Level tools developers <leveltools@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  # The installer's own template (windows/NSIS.template.in), and its file
  # name, which ends in -setup.exe (windows/cpack_generator_settings.cmake).
  set(CPACK_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR}/windows)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows/cpack_generator_settings.cmake)
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSES.txt)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Level tools")
  # The 64-bit programs install beside the 32-bit ones, each under its own
  # Program Files with its own uninstaller, Start-menu entry and "Open with".
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
    set(CPACK_LEVELTOOLS_WIN64 ON)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Level tools (64-bit)")
    set(CPACK_NSIS_DISPLAY_NAME "Level tools ${PROJECT_VERSION} (64-bit)")
    set(CPACK_LEVELTOOLS_PROGID LevelTools.ORLIVAN64.Heightmap)
    set(CPACK_LEVELTOOLS_APP_NAME "ORLIVAN (64-bit)")
  else()
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win32)
    set(CPACK_LEVELTOOLS_WIN64 OFF)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Level tools")
    set(CPACK_NSIS_DISPLAY_NAME "Level tools ${PROJECT_VERSION}")
    set(CPACK_LEVELTOOLS_PROGID LevelTools.ORLIVAN.Heightmap)
    set(CPACK_LEVELTOOLS_APP_NAME ORLIVAN)
  endif()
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
         "writes the result to qel_out.prp. raw2tga turns a RAW heightmap (8- or"
         "16-bit samples, square or rectangular, behind a header or not) into a"
         "grayscale image: an 8-bit TGA, or a PGM or PNG of 8 or 16 bits; img2raw"
         "turns such an image back into a RAW heightmap. datafile reads and writes"
         "files in the forms of KESTRAM's data file layer: scrambled, compressed and"
         "inside archives. None of them needs a window system.")

  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_NAME orlivan)
  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_SOURCE leveltools)
  set(CPACK_DEBIAN_ORLIVAN_PACKAGE_SECTION graphics)
  string(JOIN "\n" CPACK_DEBIAN_ORLIVAN_DESCRIPTION
         "heightmap converter dialog for level designers"
         "ORLIVAN is a dialog program that turns a RAW heightmap (headerless"
         "8-bit samples forming a square) into an 8-bit grayscale TGA image,"
         "cropped to the width and height the user types. The leveltools"
         "package has the same conversion as the command raw2tga, which also"
         "reads 16-bit and rectangular maps and writes 16-bit PGM and PNG images.")
endif()

include(CPack)
