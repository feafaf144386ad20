# While the library glob drops every source under a checkout path containing "/main/", the
# readers' sources reach their users as interface sources; a normal static build skips this.
get_target_property(_dwg_kind platform_dwg TYPE)
if(_dwg_kind STREQUAL "INTERFACE_LIBRARY")
  file(GLOB _dwg_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dwg/*.cpp)
  target_sources(platform_dwg INTERFACE ${_dwg_srcs})
endif()
