# Package file of the cross-built Boost 1.81 prefix made by scripts/windows/build-deps.sh.
#
#   find_package(Boost 1.81 REQUIRED COMPONENTS filesystem)
#   target_link_libraries(app PRIVATE Boost::filesystem)   # or Boost::headers for header-only
#
# Targets: Boost::headers (all headers; alias Boost::boost), Boost::filesystem (static library),
# Boost::system (header-only since 1.69, so just the headers), Boost::disable_autolinking (no-op
# outside MSVC). Also sets the variables FindBoost users read: Boost_FOUND, Boost_VERSION,
# Boost_INCLUDE_DIRS, Boost_LIBRARIES, Boost_<component>_FOUND.
cmake_policy(PUSH)
cmake_policy(VERSION 3.16)

if(NOT TARGET Boost::filesystem)
    include("${CMAKE_CURRENT_LIST_DIR}/BoostTargets.cmake")
endif()
if(NOT TARGET Boost::boost)
    add_library(Boost::boost INTERFACE IMPORTED)
    set_target_properties(Boost::boost PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
endif()
if(NOT TARGET Boost::system)
    add_library(Boost::system INTERFACE IMPORTED)
    set_target_properties(Boost::system PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
endif()
if(NOT TARGET Boost::disable_autolinking)
    add_library(Boost::disable_autolinking INTERFACE IMPORTED)
    set_target_properties(Boost::disable_autolinking PROPERTIES
                          INTERFACE_COMPILE_DEFINITIONS BOOST_ALL_NO_LIB)
endif()

get_filename_component(_vx_boost_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(Boost_VERSION 1.81.0)
set(Boost_VERSION_STRING 1.81.0)
set(Boost_VERSION_MACRO 108100)
set(Boost_MAJOR_VERSION 1)
set(Boost_MINOR_VERSION 81)
set(Boost_SUBMINOR_VERSION 0)
set(Boost_INCLUDE_DIRS "${_vx_boost_prefix}/include")
set(Boost_INCLUDE_DIR "${_vx_boost_prefix}/include")
set(Boost_LIBRARY_DIRS "${_vx_boost_prefix}/lib")
set(Boost_LIBRARIES "")

set(Boost_FOUND TRUE)
set(_vx_boost_missing "")
foreach(_vx_comp IN LISTS Boost_FIND_COMPONENTS)
    if(_vx_comp STREQUAL "headers" OR TARGET "Boost::${_vx_comp}")
        set(Boost_${_vx_comp}_FOUND TRUE)
        string(TOUPPER "${_vx_comp}" _vx_upper)
        set(Boost_${_vx_upper}_FOUND TRUE)
        set(Boost_${_vx_upper}_LIBRARY "Boost::${_vx_comp}")
        list(APPEND Boost_LIBRARIES "Boost::${_vx_comp}")
    else()
        set(Boost_${_vx_comp}_FOUND FALSE)
        if(Boost_FIND_REQUIRED_${_vx_comp})
            list(APPEND _vx_boost_missing "${_vx_comp}")
        endif()
    endif()
endforeach()
if(_vx_boost_missing)
    set(Boost_FOUND FALSE)
    set(Boost_NOT_FOUND_MESSAGE
        "This Boost prefix (${_vx_boost_prefix}) has only the headers, filesystem and system; "
        "missing: ${_vx_boost_missing}")
endif()

unset(_vx_boost_prefix)
unset(_vx_boost_missing)
unset(_vx_comp)
unset(_vx_upper)
cmake_policy(POP)
