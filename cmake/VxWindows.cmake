# Windows settings of the build: the MinGW-w64 cross build (cmake/toolchains/) and a native
# build with MSVC. Included by the top-level CMakeLists.txt before any target, on Windows only.

# Every .exe and .dll in one folder: Windows looks for a program's DLLs next to it first, so the
# tool and the tests run from the build folder without any PATH setting.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

# The wide ("W") Windows API only, at the Windows 10 level; no min/max macros, and the lean
# <windows.h> (the few headers beyond it are included where they are needed).
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN)

# MSVC stops (C4996 under /W4 /WX) on C run-time calls that it deprecates: std::strerror,
# std::getenv, the POSIX names without "_", ... MinGW-w64's headers mark the same functions
# deprecated when asked to, so the cross build fails on them too and none slips in unseen.
if(MINGW)
    add_compile_definitions(__MINGW_MSVC_COMPAT_WARNINGS)
    add_compile_options(-Werror=deprecated-declarations)
endif()

# Windows names a DLL after the library itself: TavrinVxCommon.dll, not libTavrinVxCommon.dll.
function(vx_windows_library target)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
endfunction()

# The GCC runtime DLLs of a MinGW build (VX_MINGW_RUNTIME_DLLS, set by the toolchain file for
# the shared runtime) are copied next to the binaries and installed with them, so that the
# programs also run on a Windows machine without MinGW. A static runtime or MSVC needs none.
# Targets that run at build or test time depend on vx_runtime_dlls.
set(vx_runtime_copies "")
foreach(vx_dll IN LISTS VX_MINGW_RUNTIME_DLLS)
    get_filename_component(vx_dll_name "${vx_dll}" NAME)
    set(vx_copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${vx_dll_name}")
    add_custom_command(OUTPUT "${vx_copy}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${vx_dll}" "${vx_copy}"
        DEPENDS "${vx_dll}"
        COMMENT "Copying ${vx_dll_name}"
        VERBATIM)
    list(APPEND vx_runtime_copies "${vx_copy}")
endforeach()
add_custom_target(vx_runtime_dlls ALL DEPENDS ${vx_runtime_copies})
if(VX_MINGW_RUNTIME_DLLS AND VX_INSTALL)
    install(FILES ${VX_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
