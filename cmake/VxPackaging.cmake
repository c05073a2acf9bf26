# Binary packages made by CPack from the install rules (cpack --config CPackConfig.cmake in the
# build folder, or ./dev.sh package and ./dev.sh package-windows):
#   Linux:   three .deb packages, one per install component:
#            runtime     -> libtavrinvxfilesystemutility<SONAME version>: the two shared libraries
#            development -> libtavrinvxfilesystemutility-dev: headers, CMake package, pkg-config
#            tool        -> vxfs: the command-line tool and its manual page
#   Windows: one .zip with the DLLs, vxfs.exe, the headers, the import libraries and the CMake
#            package.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for the .deb, so that the libraries land in
# Debian's multiarch folder (GNUInstallDirs picks it for that prefix).

set(CPACK_PACKAGE_NAME tavrinvx-filesystem-utility)
set(CPACK_PACKAGE_VENDOR "TavrinVxFileSystemUtility authors")
set(CPACK_PACKAGE_CONTACT "TavrinVxFileSystemUtility maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_STRIP_FILES OFF)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-x64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(vx_deb_runtime libtavrinvxfilesystemutility${VX_SOVERSION})
    set(vx_deb_exact "(= ${PROJECT_VERSION})")

    # The runtime package's dependencies (libc6, libstdc++6, Debian's Boost.Filesystem runtime
    # libboost-filesystem1.81.0, ...) are read from the libraries by dpkg-shlibdeps; the tool's
    # too, with our own libraries found in the build folder.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
    foreach(vx_config IN LISTS CMAKE_CONFIGURATION_TYPES) # multi-configuration generators
        list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/${vx_config})
    endforeach()
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${vx_deb_runtime})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
        "Paths and the file system for C++ programs: the shared libraries
 TavrinVxFileSystemUtility and its foundation library TavrinVxCommon.")

    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavrinvxfilesystemutility-dev)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
    # Callers compile against Boost.Filesystem's headers and link it (filesystem_error);
    # the CMake package finds it with find_dependency(Boost ... CONFIG).
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "${vx_deb_runtime} ${vx_deb_exact}, libboost-filesystem${Boost_VERSION_MAJOR}.${Boost_VERSION_MINOR}-dev")
    set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
        "Paths and the file system for C++ programs: development files
 The headers (in /usr/include/TavrinVx), the CMake package
 TavrinVxFileSystemUtility and the pkg-config files of the libraries.")

    set(CPACK_DEBIAN_TOOL_PACKAGE_NAME vxfs)
    set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${vx_deb_runtime} ${vx_deb_exact}")
    set(CPACK_COMPONENT_TOOL_DESCRIPTION
        "Command-line tool for every operation of TavrinVxFileSystemUtility
 Lists, measures, copies, moves and removes files and folders, and shows the
 library's path rules at work.")
endif()

include(CPack)
