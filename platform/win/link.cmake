# Glyph outlines and the face list come from FreeType and fontconfig.
include(${CMAKE_CURRENT_LIST_DIR}/fonts_link.cmake)
# Glyph outlines are handed back in the engine's blobs, allocated through its host hooks.
rvx_link(platform_win engine)
