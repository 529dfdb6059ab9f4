# Libraries of the core. MuPDF comes as static archives whose pkg-config file
# is stale (it lacks harfbuzz and mupdf-third), so its link line is spelled out.
find_package(Threads REQUIRED)

find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_path(MUPDF_INCLUDE_DIR mupdf/fitz.h REQUIRED)
pkg_check_modules(MUPDF_DEPS REQUIRED IMPORTED_TARGET harfbuzz freetype2 libopenjp2 zlib)
find_library(MUJS_LIB mujs REQUIRED)
find_library(GUMBO_LIB gumbo REQUIRED)
find_library(JBIG2_LIB jbig2dec REQUIRED)
find_library(JPEG_LIB jpeg REQUIRED)

add_library(folvane_mupdf INTERFACE)
target_include_directories(folvane_mupdf INTERFACE ${MUPDF_INCLUDE_DIR})
target_link_libraries(folvane_mupdf INTERFACE
  ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB} ${GUMBO_LIB} ${JBIG2_LIB} ${JPEG_LIB}
  PkgConfig::MUPDF_DEPS m)
add_library(folvane::mupdf ALIAS folvane_mupdf)

# The other document and text libraries. CHMLib has no pkg-config file and
# unarr's has a malformed private-libs line, so both are found by hand.
# ICU (icu-uc, installed with HarfBuzz's headers) gives ebook text its bidi
# levels and line-break opportunities.
pkg_check_modules(FOLVANE_PC REQUIRED IMPORTED_TARGET
  ddjvuapi libwebp libwebpdemux libtiff-4 fontconfig uchardet libutf8proc synctex libarchive libgif icu-uc)
find_path(CHM_INCLUDE_DIR chm_lib.h REQUIRED)
find_library(CHM_LIB chm REQUIRED)
find_path(UNARR_INCLUDE_DIR unarr.h REQUIRED)
# Printing goes to CUPS queues; Debian's libcups2-dev has no pkg-config file.
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIB cups REQUIRED)
find_library(UNARR_LIB unarr REQUIRED)

# jxrlib's headers want their own defines and carry generic names (guiddef.h,
# wmsal.h): only the JPEG XR decoder sees them.
pkg_check_modules(JXR REQUIRED libjxr)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/engines/JxrDecoder.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${JXR_INCLUDE_DIRS}"
  COMPILE_OPTIONS "${JXR_CFLAGS_OTHER}")

add_library(folvane_libs INTERFACE)
target_include_directories(folvane_libs INTERFACE ${CHM_INCLUDE_DIR} ${UNARR_INCLUDE_DIR} ${CUPS_INCLUDE_DIR})
target_link_libraries(folvane_libs INTERFACE PkgConfig::FOLVANE_PC ${CHM_LIB} ${UNARR_LIB} ${CUPS_LIB}
  ${JXR_LINK_LIBRARIES})
add_library(folvane::libs ALIAS folvane_libs)
