# Install rules: the header, the shared and static libraries, the exported
# CMake package (find_package(vyko CONFIG) gives vyko::vyko and
# vyko::vyko_static), vyko.pc for pkg-config and the license. The vyko
# command installs itself from tools/.
include(CMakePackageConfigHelpers)

set(VYKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vyko)

install(FILES ${PROJECT_SOURCE_DIR}/include/vyko.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS vyko vyko_static EXPORT vykoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vykoTargets NAMESPACE vyko:: DESTINATION ${VYKO_CMAKE_DIR})

file(WRITE ${PROJECT_BINARY_DIR}/vykoConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/vykoTargets.cmake\")\n")
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vykoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vykoConfig.cmake ${PROJECT_BINARY_DIR}/vykoConfigVersion.cmake
  DESTINATION ${VYKO_CMAKE_DIR})

# vyko.pc finds the prefix from its own place, so that the tree installed
# with `cmake --install --prefix` anywhere (or moved later) stays usable.
file(RELATIVE_PATH VYKO_PC_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vyko.pc.in ${PROJECT_BINARY_DIR}/vyko.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vyko.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vyko)

if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/vyko-exports.def DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME vyko.def)
  if(VYKO_LLVM_DLLTOOL)
    install(FILES ${PROJECT_BINARY_DIR}/vyko.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()
