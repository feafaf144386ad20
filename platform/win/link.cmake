# While the library glob drops every source under a checkout path containing "/main/", the
# folder is built as a static library of its own behind the interface target.
get_target_property(_win_kind platform_win TYPE)
if(_win_kind STREQUAL "INTERFACE_LIBRARY")
  file(GLOB_RECURSE _win_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win/*.cpp)
  list(FILTER _win_srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/platform/win/(.*/)?main/")
  if(_win_srcs)
    add_library(platform_win_objs STATIC ${_win_srcs})
    target_include_directories(platform_win_objs PUBLIC ${CMAKE_SOURCE_DIR})
    rvx_link(platform_win platform_win_objs)
  endif()
endif()
