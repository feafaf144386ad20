# The image codecs and the font libraries, as one link item: rvx_media_libs.
#
# A command-line run is a short process (often one per drawing, from a script), and each shared
# library it maps costs it about a millisecond of loading and relocation; libtiff and FreeType
# bring a dozen more with them. Where Debian's static archives are installed they are linked
# into the program instead; RVX_STATIC_MEDIA_LIBS=OFF, or a missing archive, keeps the shared
# libraries.
include_guard(GLOBAL)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(Threads REQUIRED)
# The sanitizer build keeps them shared: its leak check knows the system libraries by their
# shared objects (fontconfig keeps its caches for the process's life; tests/lsan.supp).
if(RVX_SANITIZE)
  set(_rvx_media_static_default OFF)
else()
  set(_rvx_media_static_default ON)
endif()
option(RVX_STATIC_MEDIA_LIBS "Link the image codecs and the font libraries statically" ${_rvx_media_static_default})

add_library(rvx_media_libs INTERFACE)
# Archives in the order they depend on each other (libtiff's and FreeType's own dependencies
# included, as their pkg-config --static lists give them).
set(_rvx_media_archives tiff webp Lerc jbig zstd lzma jpeg deflate gif fontconfig freetype png16 brotlidec
    brotlicommon expat z)
set(_rvx_media_paths "")
if(RVX_STATIC_MEDIA_LIBS)
  foreach(_a ${_rvx_media_archives})
    find_library(RVX_MEDIA_ARCHIVE_${_a} NAMES lib${_a}.a)
    if(NOT RVX_MEDIA_ARCHIVE_${_a})
      message(STATUS "rvx: no static lib${_a}.a; the media libraries are linked shared")
      set(_rvx_media_paths "")
      break()
    endif()
    list(APPEND _rvx_media_paths ${RVX_MEDIA_ARCHIVE_${_a}})
  endforeach()
endif()
if(_rvx_media_paths)
  target_include_directories(rvx_media_libs SYSTEM INTERFACE ${PNG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS}
                             ${TIFF_INCLUDE_DIRS} ${GIF_INCLUDE_DIRS} ${ZLIB_INCLUDE_DIRS} ${FREETYPE_INCLUDE_DIRS}
                             ${Fontconfig_INCLUDE_DIRS})
  target_link_libraries(rvx_media_libs INTERFACE "$<LINK_GROUP:RESCAN,${_rvx_media_paths}>" Threads::Threads m)
  # Their symbols stay inside a program that exports its own (rvx, for its window face): Qt
  # maps its own shared copies, and the program's must not stand in for them.
  list(TRANSFORM _rvx_media_archives REPLACE "(.+)" "lib\\1.a" OUTPUT_VARIABLE _rvx_media_files)
  list(JOIN _rvx_media_files ":" _rvx_media_exclude)
  set(RVX_MEDIA_STATIC ON CACHE INTERNAL "")
  set(RVX_MEDIA_EXCLUDE_OPTION "LINKER:--exclude-libs,${_rvx_media_exclude}" CACHE INTERNAL "")
else()
  target_link_libraries(rvx_media_libs INTERFACE PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF ZLIB::ZLIB Freetype::Freetype
                        Fontconfig::Fontconfig)
  set(RVX_MEDIA_STATIC OFF CACHE INTERNAL "")
  set(RVX_MEDIA_EXCLUDE_OPTION "" CACHE INTERNAL "")
endif()
