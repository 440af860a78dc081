# One static library per subsystem folder, all linked into libhalyn.so.
#
#   halyn_library(<name> [SOURCES_DIRS d...] [DEPS lib...] [PKG pkgmod...])
#
# Sources are every *.c / *.cpp under the listed folders (default: the current
# folder), picked up again at build time, so adding a file needs no edit here.
set_property(GLOBAL PROPERTY HALYN_LIBRARIES "")

function(halyn_library name)
  cmake_parse_arguments(A "" "" "SOURCE_DIRS;EXCLUDE;DEPS;PKG;LIBS" ${ARGN})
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
  target_include_directories(${name} PUBLIC
    ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/externals
    ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE HALYN_BUILDING_LIBRARY=1)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  foreach(p ${A_PKG})
    string(MAKE_C_IDENTIFIER "pkg_${p}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${p})
    target_link_libraries(${name} PUBLIC PkgConfig::${var})
  endforeach()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY HALYN_LIBRARIES ${name})
endfunction()

# Every internal library, for tests and benchmarks (link groups tolerate
# references between the folders' libraries in both directions).
function(halyn_link_internal target)
  get_property(libs GLOBAL PROPERTY HALYN_LIBRARIES)
  string(REPLACE ";" "," csv "${libs}")
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${csv}>")
endfunction()
