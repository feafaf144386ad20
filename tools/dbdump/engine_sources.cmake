# rvx_records_engine(<target>): links target with the engine. While the checkout path holds
# "/main/" the library glob drops every engine source (it takes them for executables), so the
# engine sources are built here once as a static library of their own.
function(rvx_records_engine target)
  if(NOT TARGET rvx_records_engine_objs)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/core/*.cpp
         ${CMAKE_SOURCE_DIR}/engine/regen/*.cpp ${CMAKE_SOURCE_DIR}/engine/text/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/engine/(.*/)?main/")
    # Stand-ins for the record code that it now provides itself are left out.
    set(pending ${CMAKE_SOURCE_DIR}/engine/core/pending_links.cpp)
    if(EXISTS ${pending})
      file(STRINGS ${pending} owned REGEX "tblFreeLayers")
      if(owned)
        list(REMOVE_ITEM srcs ${pending})
      endif()
    endif()
    if(NOT EXISTS ${pending} OR owned)
      list(APPEND srcs ${CMAKE_SOURCE_DIR}/tools/dbdump/pending_stand_ins.cpp)
    endif()
    add_library(rvx_records_engine_objs STATIC ${srcs})
    target_include_directories(rvx_records_engine_objs PUBLIC ${CMAKE_SOURCE_DIR})
    set_property(GLOBAL PROPERTY RVX_RECORDS_ENGINE rvx_records_engine_objs)
  endif()
  target_link_libraries(${target} PRIVATE rvx_records_engine_objs)
endfunction()
