# Shared helpers for the folder CMakeLists.

# rvx_library(<name> <dir>...): a static library of every .cpp/.c under the given folders
# (recursively).
function(rvx_library name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    # Executables with a main() live in a main/ subfolder and are not part of the library.
    list(FILTER found EXCLUDE REGEX "(^|/)main/")
    list(TRANSFORM found PREPEND ${CMAKE_SOURCE_DIR}/)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "rvx_library(${name}): no sources under ${ARGN}")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# rvx_link(<name> <libs>...): what the library's users need too, so linked publicly.
function(rvx_link name)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# rvx_test(<name> SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
# Tests run with the build's data folder in RVX_DATA_DIR and the source tree in RVX_SOURCE_DIR.
find_package(GTest REQUIRED)

# Real drawings used by end-to-end tests live in the tree (tests/corpus, with its MANIFEST.md);
# RVX_CORPUS_DIR in the environment points the tests at another copy.
set(RVX_CORPUS_DIR "$ENV{RVX_CORPUS_DIR}")
if(NOT RVX_CORPUS_DIR)
  set(RVX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/tests/corpus")
endif()
get_filename_component(RVX_CORPUS_DIR "${RVX_CORPUS_DIR}" ABSOLUTE)
if(NOT EXISTS "${RVX_CORPUS_DIR}/MANIFEST.md")
  message(WARNING "No drawing corpus (MANIFEST.md) at ${RVX_CORPUS_DIR}; the corpus tests will fail.")
endif()
include(GoogleTest)
function(rvx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    RVX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" RVX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    RVX_BIN_DIR="${CMAKE_BINARY_DIR}/bin" RVX_CORPUS_DIR="${RVX_CORPUS_DIR}")
  set(env "RVX_SOURCE_DIR=${CMAKE_SOURCE_DIR};RVX_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  if(RVX_SANITIZE)
    # What system libraries keep for the process's life is not the tests' leak.
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  endif()
  # The discovery passes its PROPERTIES on as separate words, which would leave each test with
  # only the first variable: the whole list is set on the discovered tests instead, by a script
  # CTest reads after the discovery's own.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${env_script}"
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# Every subfolder of the calling folder that has a CMakeLists.txt.
function(rvx_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
