# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC (package g++-mingw-w64-x86-64-posix).
#
#   scripts/windows/build-deps.sh        # once: Boost.Filesystem + GoogleTest for the target
#   cmake -G Ninja -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#   cmake --build build-windows
#   scripts/windows/wine-run.sh --session ctest --test-dir build-windows --output-on-failure
#
# Thread model: the "-posix" compiler variant. GCC 12's "-win32" variant has no std::thread,
# std::mutex, std::condition_variable or std::future (that model gets them only in GCC 13); the
# posix variant implements them over winpthreads. std::atomic works in both.
#
# Runtime (cache variable VX_MINGW_RUNTIME):
#   shared (default) - every module links libstdc++-6.dll, libgcc_s_seh-1.dll and
#       libwinpthread-1.dll, so the .exe and all our DLLs share ONE C++ runtime, as they would
#       with MSVC's /MD. This matters as soon as C++ objects cross a DLL boundary: with a static
#       runtime each module has its own std::generic_category()/std::system_category(), so a
#       std::error_code made in a DLL never compares equal to std::errc::... in the .exe.
#       VX_MINGW_RUNTIME_DLLS lists the three DLLs; a project copies them next to its binaries
#       (build folder and install) so the .exe also runs on a real Windows machine.
#       Under Wine, scripts/windows/wine-run.sh also puts their folders on WINEPATH.
#   static - links "-static": no MinGW DLL is needed at all, but see the caveat above; fine for a
#       single .exe, risky for an .exe plus C++ DLLs.
#
# Dependencies: find_package() looks only in the prefix made by scripts/windows/build-deps.sh
# (VX_MINGW_DEPS_PREFIX, default $VX_MINGW_DEPS/prefix or <repo>/.cache/mingw-deps/prefix) and in
# the MinGW sysroot /usr/x86_64-w64-mingw32, never in the Linux host's /usr.
#
# Tests: CMAKE_CROSSCOMPILING_EMULATOR is scripts/windows/wine-run.sh, so add_test() with a target
# name, gtest_add_tests(), gtest_discover_tests() and try_run() run the .exe through Wine. Run
# ctest inside "wine-run.sh --session", and give gtest_discover_tests() DISCOVERY_MODE PRE_TEST
# so that the listing of the tests, too, runs there and not under Wine during the build.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
# What a 64-bit Windows reports as PROCESSOR_ARCHITECTURE, as in a native Windows build.
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(VX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VX_MINGW_TRIPLET}-windres)

get_filename_component(_vx_repo "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

# This file is read again for every try_compile(); these variables are handed on to it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VX_MINGW_DEPS_PREFIX VX_MINGW_RUNTIME
     VX_MINGW_BUILDING_DEPS)

if(NOT VX_MINGW_DEPS_PREFIX)
    if(DEFINED ENV{VX_MINGW_DEPS} AND NOT "$ENV{VX_MINGW_DEPS}" STREQUAL "")
        set(_vx_prefix "$ENV{VX_MINGW_DEPS}/prefix")
    else()
        set(_vx_prefix "${_vx_repo}/.cache/mingw-deps/prefix")
    endif()
    get_filename_component(_vx_prefix "${_vx_prefix}" ABSOLUTE)
    set(VX_MINGW_DEPS_PREFIX "${_vx_prefix}" CACHE PATH
        "Prefix with Boost and GoogleTest built for ${VX_MINGW_TRIPLET}")
endif()

# Warn when the prefix is missing (build-deps.sh, which fills it with this file, says so).
# (Once per cmake run: the environment outlives the re-reads of this file.)
if(NOT VX_MINGW_BUILDING_DEPS AND NOT DEFINED ENV{_VX_MINGW_PREFIX_WARNED}
   AND NOT EXISTS "${VX_MINGW_DEPS_PREFIX}/.vx-deps-stamp")
    set(ENV{_VX_MINGW_PREFIX_WARNED} 1)
    message(WARNING "No Windows dependency prefix at ${VX_MINGW_DEPS_PREFIX}: "
                    "run scripts/windows/build-deps.sh (or set VX_MINGW_DEPS) first")
endif()

set(VX_MINGW_RUNTIME shared CACHE STRING "How the GCC runtime is linked: shared or static")
set_property(CACHE VX_MINGW_RUNTIME PROPERTY STRINGS shared static)

set(CMAKE_FIND_ROOT_PATH "${VX_MINGW_DEPS_PREFIX}" /usr/${VX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(VX_MINGW_RUNTIME STREQUAL "static")
    set(VX_MINGW_RUNTIME_DLLS "")
    foreach(_vx_kind EXE SHARED MODULE)
        set(CMAKE_${_vx_kind}_LINKER_FLAGS_INIT "-static")
    endforeach()
elseif(VX_MINGW_RUNTIME STREQUAL "shared")
    # The compiler knows where its own runtime DLLs are.
    set(VX_MINGW_RUNTIME_DLLS "")
    foreach(_vx_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_vx_dll}
                        OUTPUT_VARIABLE _vx_path OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE _vx_rc)
        if(NOT _vx_rc EQUAL 0 OR NOT IS_ABSOLUTE "${_vx_path}" OR NOT EXISTS "${_vx_path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know ${_vx_dll}; "
                                "run scripts/windows/build-deps.sh to install the MinGW packages")
        endif()
        get_filename_component(_vx_path "${_vx_path}" ABSOLUTE)
        list(APPEND VX_MINGW_RUNTIME_DLLS "${_vx_path}")
    endforeach()
else()
    message(FATAL_ERROR "VX_MINGW_RUNTIME must be shared or static, not '${VX_MINGW_RUNTIME}'")
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR "${_vx_repo}/scripts/windows/wine-run.sh")
