# Install rules and the Debian package.
#
# Layout under the prefix:
#   bin/folvanepdf
#   lib/folvanepdf/libfolvane_core.so   (private: only the program loads it)
#   lib/folvanepdf/libfolvane_gui.so    (the windows, loaded when they are shown)
#   share/folvanepdf/translations/      (also what marks an installed program)
#   share/applications, share/metainfo, share/icons/hicolor, share/mime/packages
include(GNUInstallDirs)

set(FOLVANE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/folvanepdf")
# Relative to the executable, so the tree works under any prefix and when
# copied elsewhere whole. The build tree keeps its own build RPATH.
file(RELATIVE_PATH _folvane_bin_to_lib "/p/${CMAKE_INSTALL_BINDIR}" "/p/${FOLVANE_PRIVATE_LIBDIR}")
set_target_properties(folvanepdf PROPERTIES INSTALL_RPATH "$ORIGIN/${_folvane_bin_to_lib}")

install(TARGETS folvanepdf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS folvane_core LIBRARY DESTINATION ${FOLVANE_PRIVATE_LIBDIR})
# The window module sits beside the core and finds it there.
set_target_properties(folvane_gui PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS folvane_gui LIBRARY DESTINATION ${FOLVANE_PRIVATE_LIBDIR})

# The packed tables, and with them share/folvanepdf, which the program takes as the
# sign that it is installed (app/SettingsStore.cpp IsInstalledExecutable).
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/folvanepdf/translations)
if(FOLVANE_TRANSLATION_TABLES)
  install(FILES ${FOLVANE_TRANSLATION_TABLES} DESTINATION ${CMAKE_INSTALL_DATADIR}/folvanepdf/translations)
endif()

set(_desk ${CMAKE_SOURCE_DIR}/resources/desktop)
install(FILES ${_desk}/folvanepdf.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desk}/folvanepdf.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_desk}/folvanepdf-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME folvanepdf.xml)
install(FILES ${_desk}/folvanepdf.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# PNG icons for menus and panels that do not draw SVG, made from the SVG.
set(FOLVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(_pngs)
  foreach(size ${FOLVANE_ICON_SIZES})
    set(_png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/folvanepdf.png)
    add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${_png} ${_desk}/folvanepdf.svg
      DEPENDS ${_desk}/folvanepdf.svg VERBATIM)
    list(APPEND _pngs ${_png})
    install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(folvane_icons ALL DEPENDS ${_pngs})
else()
  message(WARNING "rsvg-convert not found (librsvg2-bin): the PNG icons are not made; "
                  "run scripts/install-deps.sh")
endif()

# cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME folvanepdf)
set(CPACK_PACKAGE_VENDOR "FolvanePDF developers")
set(CPACK_PACKAGE_CONTACT "FolvanePDF developers <folvanepdf@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fast viewer for PDF, XPS, DjVu and PostScript documents")
set(CPACK_PACKAGE_DESCRIPTION "A desktop document viewer that opens documents quickly and shows\
 them page by page, with tabs, a table of contents, text search and a\
 benchmark mode.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Dependencies from the libraries the program and its core library link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# Qt finds its X11 and Wayland platform plugins at run time, so no library
# names them; Qt's own package only recommends them, and a window needs one.
# Ebook text is typeset in a font found by fontconfig at run time: the
# Liberation fonts stand in for the faces books name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation2")
# PostScript opens only through Ghostscript, and links, files handed on and
# -register-for-pdf go through xdg-utils; the Noto fonts draw the scripts
# the Liberation fonts lack, in books and in translated menus. Everything
# else works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, xdg-utils, fonts-noto-core, fonts-noto-cjk")
include(CPack)
