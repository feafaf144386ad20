# The imaging kit's encoders come from Debian's libraries.
include(${CMAKE_SOURCE_DIR}/cmake/media_libs.cmake)
rvx_link(platform_imagekit rvx_media_libs)
rvx_link(platform_imagekit platform_win)
