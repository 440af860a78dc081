# What `cmake --install` puts under its prefix: the public headers, libhalyn.so
# with its versioned names, a pkg-config file and a CMake package exporting
# Halyn::halyn. The internal libraries, tests, benchmarks and fixtures stay in
# the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(halyn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Halyn)

install(TARGETS halyn EXPORT HalynTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB halyn_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/halyn/*.h)
install(FILES ${halyn_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/halyn)

install(EXPORT HalynTargets NAMESPACE Halyn:: DESTINATION ${halyn_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HalynConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/HalynConfig.cmake INSTALL_DESTINATION ${halyn_cmake_dir})
# The soname changes with the major version, and so does compatibility.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/HalynConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/HalynConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/HalynConfigVersion.cmake
  DESTINATION ${halyn_cmake_dir})

# The pkg-config file finds the prefix from where it lies, so that
# `cmake --install --prefix P` and DESTDIR staging both give a correct one.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(halyn_pc_prefix ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH halyn_pc_up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" halyn_pc_up "${halyn_pc_up}")
  set(halyn_pc_prefix "\${pcfiledir}/${halyn_pc_up}")
endif()
set(halyn_pc_libdir ${CMAKE_INSTALL_LIBDIR})
set(halyn_pc_includedir ${CMAKE_INSTALL_INCLUDEDIR})
foreach(v libdir includedir)
  if(NOT IS_ABSOLUTE "${halyn_pc_${v}}")
    set(halyn_pc_${v} "\${prefix}/${halyn_pc_${v}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/halyn.pc.in ${CMAKE_CURRENT_BINARY_DIR}/halyn.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/halyn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
