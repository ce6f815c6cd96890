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
# Test support (which includes the sandbox, GoogleTest and cpp-httplib) is not part of the package.
install(DIRECTORY baseworks netlace tidemark vantry DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp" PATTERN "testdata" EXCLUDE PATTERN "test_support.hpp" EXCLUDE
  PATTERN "*_test.hpp" EXCLUDE)
install(EXPORT VantryAPIKitTargets NAMESPACE vantry:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VantryAPIKitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VantryAPIKitConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantryAPIKitConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantryAPIKitConfig.cmake ${PROJECT_BINARY_DIR}/VantryAPIKitConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VantryAPIKit)

# The installed package must serve a project of someone else's: install into a temporary prefix
# and build examples/ against it.
if(VANTRY_BUILD_TESTS AND NOT VANTRY_SANITIZE AND NOT VANTRY_THREAD_SANITIZE)
  add_test(NAME install_smoke COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/install_smoke.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(install_smoke PROPERTIES TIMEOUT 900)
endif()
