# The Windows libraries of both configurations, side by side in one prefix, and a consumer of
# each configuration that the CMake package must give its own: the Debug consumer links the
# Debug DLLs (with the "d" postfix), the Release consumer the Release DLLs, and both run (under
# the cross build's emulator, Wine). Built with Ninja Multi-Config, the libraries and the
# consumer alike.
file(REMOVE_RECURSE ${VX_WORK_DIR})
set(prefix ${VX_WORK_DIR}/prefix)
set(configurations Debug Release)
set(jobs 8)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(last_output "${output}" PARENT_SCOPE)
endfunction()

set(cross -DCMAKE_TOOLCHAIN_FILE=${VX_TOOLCHAIN} -DVX_MINGW_DEPS_PREFIX=${VX_MINGW_DEPS_PREFIX})

# The libraries alone, in both configurations, installed into one prefix.
run(${CMAKE_COMMAND} -S ${VX_SOURCE_DIR} -B ${VX_WORK_DIR}/libraries -G "Ninja Multi-Config"
    -DVX_BUILD_TESTS=OFF -DVX_BUILD_TOOLS=OFF ${cross})
foreach(config IN LISTS configurations)
    run(${CMAKE_COMMAND} --build ${VX_WORK_DIR}/libraries --config ${config} -j ${jobs})
    run(${CMAKE_COMMAND} --install ${VX_WORK_DIR}/libraries --config ${config} --prefix ${prefix})
endforeach()
set(package_dir ${prefix}/lib/cmake/TavrinVxFileSystemUtility)
foreach(file bin/TavrinVxCommon.dll bin/TavrinVxCommond.dll bin/TavrinVxFileSystemUtility.dll
        bin/TavrinVxFileSystemUtilityd.dll
        lib/cmake/TavrinVxFileSystemUtility/TavrinVxFileSystemUtilityTargets-debug.cmake
        lib/cmake/TavrinVxFileSystemUtility/TavrinVxFileSystemUtilityTargets-release.cmake)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "the prefix lacks ${file}")
    endif()
endforeach()

# One consumer build, both configurations, from the installed package.
set(consumer ${VX_WORK_DIR}/consumer)
run(${CMAKE_COMMAND} -S ${VX_SOURCE_DIR}/test/consumer -B ${consumer} -G "Ninja Multi-Config"
    -DTavrinVxFileSystemUtility_DIR=${package_dir} ${cross})
set(ENV{VX_WINEPATH} ${prefix}/bin) # the DLLs, found by Wine as a PATH folder
foreach(config IN LISTS configurations)
    run(${CMAKE_COMMAND} --build ${consumer} --config ${config} --target consumer -j ${jobs})
    set(program ${consumer}/${config}/consumer.exe)
    run(${VX_OBJDUMP} -p ${program})
    string(REGEX MATCHALL "DLL Name: TavrinVx[A-Za-z]*\\.dll" linked "${last_output}")
    if(config STREQUAL "Debug")
        set(expected "DLL Name: TavrinVxFileSystemUtilityd.dll;DLL Name: TavrinVxCommond.dll")
    else()
        set(expected "DLL Name: TavrinVxFileSystemUtility.dll;DLL Name: TavrinVxCommon.dll")
    endif()
    list(SORT linked)
    list(SORT expected)
    if(NOT linked STREQUAL expected)
        message(FATAL_ERROR "the ${config} consumer links ${linked}, not ${expected}")
    endif()
    run(${VX_EMULATOR} ${program})
    if(NOT last_output MATCHES "consumer ok")
        message(FATAL_ERROR "the ${config} consumer printed: ${last_output}")
    endif()
endforeach()
message(STATUS "Debug and Release consumers each found their own libraries in one prefix")
