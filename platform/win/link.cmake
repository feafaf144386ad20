# Glyph outlines and the face list come from FreeType and fontconfig.
include(${CMAKE_CURRENT_LIST_DIR}/fonts_link.cmake)
