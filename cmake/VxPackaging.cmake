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

# Writes Debian's machine-readable copyright file (copyright-format 1.0) from the LICENSE file:
# its "Copyright (c) ..." line and the license text after it, under Debian's name for the MIT
# license, Expat.
function(vx_debian_copyright license output)
    file(READ ${license} vx_license)
    if(NOT vx_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
        message(FATAL_ERROR "${license} has no \"Copyright (c) ...\" line before its text")
    endif()
    set(vx_notice "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" vx_text)
    # Every line of the text indented by one space, an empty line written as " .".
    string(REPLACE "\n\n" "\n.\n" vx_text "${vx_text}")
    string(REPLACE "\n" "\n " vx_text "${vx_text}")
    file(WRITE ${output}
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: ${PROJECT_NAME}\n"
        "\n"
        "Files: *\n"
        "Copyright: ${vx_notice}\n"
        "License: Expat\n"
        "\n"
        "License: Expat\n"
        " ${vx_text}\n")
endfunction()

set(CPACK_PACKAGE_NAME tavrinvx-filesystem-utility)
set(CPACK_PACKAGE_VENDOR "TavrinVxFileSystemUtility authors")
# The packages' Maintainer field. The project has no mail address of its own, so the default
# is a placeholder in the reserved .invalid domain; whoever publishes packages sets theirs.
set(VX_PACKAGE_MAINTAINER
    "TavrinVxFileSystemUtility maintainers <maintainers@tavrinvx-filesystem-utility.invalid>"
    CACHE STRING "Name <address> of whoever publishes the packages")
set(CPACK_PACKAGE_CONTACT "${VX_PACKAGE_MAINTAINER}")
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
    # The packages follow Debian policy (lintian, run by ./dev.sh package, finds nothing but
    # the tags overridden below, each with its reason): stripped binaries, and in
    # /usr/share/doc/<package>/ a machine-readable copyright file and the changelog.
    set(CPACK_STRIP_FILES ON)
    set(vx_deb_dir ${PROJECT_BINARY_DIR}/debian)
    vx_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${vx_deb_dir}/copyright)
    find_program(VX_GZIP gzip REQUIRED)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/LICENSE)
    # The date of the changelog's entry: SOURCE_DATE_EPOCH when set, else now.
    string(TIMESTAMP vx_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    foreach(vx_component runtime development tool)
        string(TOUPPER ${vx_component} vx_upper)
        set(vx_package ${CPACK_DEBIAN_${vx_upper}_PACKAGE_NAME})
        # A package without a Debian revision is a native one: its changelog.gz is read as a
        # Debian changelog, so it has one entry in that form, pointing to the project's own.
        file(WRITE ${vx_deb_dir}/${vx_package}/changelog
            "${vx_package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
            "  * Version ${PROJECT_VERSION}. What each version added is in CHANGELOG.md,\n"
            "    in /usr/share/doc/${PROJECT_NAME}/, installed by the package\n"
            "    ${vx_deb_runtime}.\n\n"
            " -- ${VX_PACKAGE_MAINTAINER}  ${vx_deb_date}\n")
        # -n: no name or time stamp inside, so the same changelog gives the same bytes.
        execute_process(COMMAND ${VX_GZIP} -9n -c ${vx_deb_dir}/${vx_package}/changelog
            OUTPUT_FILE ${vx_deb_dir}/${vx_package}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
        install(FILES ${vx_deb_dir}/copyright ${vx_deb_dir}/${vx_package}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${vx_package} COMPONENT ${vx_component})
        set(vx_overrides ${PROJECT_SOURCE_DIR}/scripts/package/lintian/${vx_component})
        if(EXISTS ${vx_overrides})
            configure_file(${vx_overrides} ${vx_deb_dir}/lintian/${vx_package} COPYONLY)
            install(FILES ${vx_deb_dir}/lintian/${vx_package}
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${vx_component})
        endif()
    endforeach()
    # The dynamic linker's cache is refreshed through dpkg's ldconfig trigger.
    file(WRITE ${vx_deb_dir}/triggers "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${vx_deb_dir}/triggers)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
