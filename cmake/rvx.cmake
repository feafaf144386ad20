# Shared helpers for the folder CMakeLists.

# rvx_library(<name> <dir>...): a static library of every .cpp/.c under the given folders
# (recursively). A folder without sources yet gives an INTERFACE library so dependents link.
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
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# rvx_link(<name> <visibility-free list of libs>): link with the right keyword for the library kind.
function(rvx_link name)
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# rvx_test(<name> SOURCES ... LIBS ...): a GoogleTest executable registered with CTest.
# Tests run with the build's data folder in RVX_DATA_DIR and the source tree in RVX_SOURCE_DIR.
find_package(GTest REQUIRED)

# Real drawings used by end-to-end tests: $RVX_CORPUS_DIR, else the shared corpus beside the
# checkout or in the workplace. The corpus is part of every test run: when none is found the
# tests that read it fail (naming where they looked) rather than skip.
set(RVX_CORPUS_DIR "")
foreach(cand "$ENV{RVX_CORPUS_DIR}" "${CMAKE_SOURCE_DIR}/../shared/corpus" "/work/shared/corpus")
  if(cand AND EXISTS "${cand}/MANIFEST.md")
    get_filename_component(RVX_CORPUS_DIR "${cand}" ABSOLUTE)
    break()
  endif()
endforeach()
if(NOT RVX_CORPUS_DIR)
  get_filename_component(RVX_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" ABSOLUTE)
  message(WARNING "No drawing corpus (MANIFEST.md) found; the corpus tests will fail. "
                  "Set RVX_CORPUS_DIR or place it at ${RVX_CORPUS_DIR}.")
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
