# One static library per subsystem folder, all linked into libhalyn.so.
#
#   halyn_library(<name> [SOURCE_DIRS d...] [EXCLUDE sub...] [HEADERS h...]
#                 [DEPS lib...] [PKG pkgmod...] [LIBS lib...])
#
# Sources are every *.c / *.cpp under the listed folders (default: the current
# folder), picked up again at build time, so adding a file needs no edit here.
#
# Layers are enforced by include paths. A library sees:
#   - the public C headers (include/halyn/, through halyn_c_api);
#   - its own headers: include/<h>/ for each name in HEADERS; without HEADERS,
#     include/<short>/ (the folder's path without a leading src/ or
#     externals/), or, when that does not exist, its own folder under
#     <short>/. A library that names HEADERS keeps its folder private;
#   - its own folder by bare file name;
#   - the headers of the libraries in DEPS (and theirs), and nothing else.
# So a low layer that includes a higher one does not build. Each library gets
# its own include root of symbolic links under the build tree to make that so.
set_property(GLOBAL PROPERTY HALYN_LIBRARIES "")

set(HALYN_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/halyn-include)

function(_halyn_link_header_dir root short target)
  get_filename_component(parent ${root}/${short} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${short})
    file(CREATE_LINK ${target} ${root}/${short} SYMBOLIC)
  endif()
endfunction()

# The exported C records and functions: every layer may use them.
add_library(halyn_c_api INTERFACE)
_halyn_link_header_dir(${HALYN_INCLUDE_ROOTS}/halyn_c_api halyn ${CMAKE_SOURCE_DIR}/include/halyn)
target_include_directories(halyn_c_api INTERFACE ${HALYN_INCLUDE_ROOTS}/halyn_c_api)

function(halyn_short_name out folder)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  string(REGEX REPLACE "^(src|externals)/" "" rel "${rel}")
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

function(halyn_library name)
  cmake_parse_arguments(A "" "" "SOURCE_DIRS;EXCLUDE;HEADERS;DEPS;PKG;LIBS" ${ARGN})
  if(NOT A_SOURCE_DIRS)
    set(A_SOURCE_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(globs "")
  foreach(d ${A_SOURCE_DIRS})
    list(APPEND globs ${d}/*.c ${d}/*.cpp)
  endforeach()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${globs})
  # Sub-folders that are libraries of their own.
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${x}/")
  endforeach()
  if(NOT srcs)
    # A folder whose first sources have not arrived yet still gives a target.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})

  set(root ${HALYN_INCLUDE_ROOTS}/${name})
  # Made afresh each configure, so a link that a change of HEADERS drops does
  # not linger in an old build tree (removal leaves the linked folders alone).
  file(REMOVE_RECURSE ${root})
  set(shorts "")
  foreach(d ${A_SOURCE_DIRS})
    halyn_short_name(s ${d})
    list(APPEND shorts ${s})
  endforeach()
  set(own_folders_public ON)
  if(A_HEADERS)
    # Public headers named: the source folder stays private to the library
    # (and its tests).
    set(own_folders_public OFF)
  else()
    set(A_HEADERS ${shorts})
  endif()
  foreach(h ${A_HEADERS})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/include/${h})
      _halyn_link_header_dir(${root} ${h} ${CMAKE_SOURCE_DIR}/include/${h})
    endif()
  endforeach()
  list(LENGTH A_SOURCE_DIRS ndirs)
  foreach(i RANGE 1 ${ndirs})
    math(EXPR j "${i} - 1")
    list(GET A_SOURCE_DIRS ${j} d)
    list(GET shorts ${j} s)
    if(own_folders_public AND NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/include/${s})
      _halyn_link_header_dir(${root} ${s} ${d})
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${name} PUBLIC ${root} PRIVATE ${A_SOURCE_DIRS})
  target_compile_definitions(${name} PRIVATE HALYN_BUILDING_LIBRARY=1)
  target_link_libraries(${name} PUBLIC halyn_c_api ${A_DEPS})
  foreach(p ${A_PKG})
    string(MAKE_C_IDENTIFIER "pkg_${p}" var)
    if(NOT TARGET PkgConfig::${var})
      pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${p})
    endif()
    target_link_libraries(${name} PUBLIC PkgConfig::${var})
  endforeach()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY HALYN_LIBRARIES ${name})
  # Tests in tests/<short>/ are tests of this library.
  set_target_properties(${name} PROPERTIES HALYN_SOURCE_DIRS "${A_SOURCE_DIRS}")
  foreach(s ${shorts})
    set_property(GLOBAL PROPERTY HALYN_LIBRARY_FOR_${s} ${name})
  endforeach()
endfunction()

# The library whose tests live in tests/<folder>/ (nearest enclosing folder
# that a library claims), or "" when none does.
function(halyn_library_for_test_folder out folder)
  set(f ${folder})
  while(NOT f STREQUAL "" AND NOT f STREQUAL ".")
    get_property(lib GLOBAL PROPERTY HALYN_LIBRARY_FOR_${f})
    if(lib)
      set(${out} ${lib} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(f ${f} DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Every internal library, for benchmarks. Each library names its own
# dependencies, so CMake orders them; no link group is needed.
function(halyn_link_internal target)
  get_property(libs GLOBAL PROPERTY HALYN_LIBRARIES)
  target_link_libraries(${target} PRIVATE ${libs})
endfunction()
