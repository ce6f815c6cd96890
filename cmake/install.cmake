# Installs the libraries, their headers and a CMake package, so another project can write
#   find_package(VantryAPIKit CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE vantry::apikit)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(_vantry_export_targets vantry_warnings vantry_baseworks vantry_netlace vantry_tidemark vantry_apikit)
foreach(sub ${VANTRY_SUBSYSTEMS})
  if(TARGET vantry_${sub})
    list(APPEND _vantry_export_targets vantry_${sub})
  endif()
endforeach()
foreach(t ${_vantry_export_targets})
  string(REGEX REPLACE "^vantry_" "" _export_name ${t})
  set_target_properties(${t} PROPERTIES EXPORT_NAME ${_export_name})
endforeach()

install(TARGETS ${_vantry_export_targets} EXPORT VantryAPIKitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY baseworks netlace tidemark vantry DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp" PATTERN "testdata" EXCLUDE)
install(EXPORT VantryAPIKitTargets NAMESPACE vantry:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantryAPIKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantryAPIKitConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantryAPIKitConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantryAPIKitConfig.cmake ${PROJECT_BINARY_DIR}/VantryAPIKitConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)
