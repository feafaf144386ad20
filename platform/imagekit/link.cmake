# The imaging kit's encoders come from Debian's libraries.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
# While the library glob drops every source under a checkout path containing "/main/",
# the kit is built as a static library of its own behind the interface target.
get_target_property(_imagekit_kind platform_imagekit TYPE)
if(_imagekit_kind STREQUAL "INTERFACE_LIBRARY")
  file(GLOB _imagekit_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/imagekit/*.cpp)
  if(_imagekit_srcs)
    add_library(platform_imagekit_objs STATIC ${_imagekit_srcs})
    target_include_directories(platform_imagekit_objs PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(platform_imagekit_objs PUBLIC PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF ZLIB::ZLIB)
    rvx_link(platform_imagekit platform_imagekit_objs)
  endif()
endif()
rvx_link(platform_imagekit PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF ZLIB::ZLIB)
