# Uses the libraries the ways a consumer project can, and runs the consumer each time:
#  1. installed into a fresh prefix, with find_package;
#  2. the same prefix with pkg-config (where pkg-config is available);
#  3. straight from the build tree (its export()), with find_package;
#  4. the source tree taken in with add_subdirectory, which builds no tool or tests and
#     installs nothing of its own.
# Works with single- and multi-configuration generators (VX_CONFIG is the configuration).
file(REMOVE_RECURSE ${VX_WORK_DIR})
set(prefix ${VX_WORK_DIR}/prefix)
if(NOT VX_CONFIG)
    set(VX_CONFIG Release)
endif()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(last_output "${output}" PARENT_SCOPE)
endfunction()

# The program `name` built in `dir`, in the configuration's subfolder for multi-configuration
# generators.
function(program_path out dir name)
    if(VX_MULTI_CONFIG)
        set(dir ${dir}/${VX_CONFIG})
    endif()
    if(WIN32)
        set(name ${name}.exe)
    endif()
    set(${out} ${dir}/${name} PARENT_SCOPE)
endfunction()

function(run_consumer program libraries)
    if(WIN32)
        # Windows finds DLLs on PATH; a multi-configuration build has them in a subfolder.
        set(ENV{PATH} "${libraries};${libraries}/${VX_CONFIG};$ENV{PATH}")
    else()
        set(ENV{LD_LIBRARY_PATH} "${libraries}")
    endif()
    run(${program})
    if(NOT last_output MATCHES "consumer ok")
        message(FATAL_ERROR "${program} printed: ${last_output}")
    endif()
endfunction()

# Runs the README's example with its own temporary folder: it must work there and leave
# nothing behind, and with a temporary folder that does not exist it must say so and fail.
function(run_example program libraries)
    if(WIN32)
        set(ENV{PATH} "${libraries};${libraries}/${VX_CONFIG};$ENV{PATH}")
        set(variables TMP TEMP)
    else()
        set(ENV{LD_LIBRARY_PATH} "${libraries}")
        set(variables TMPDIR)
    endif()
    set(temp ${VX_WORK_DIR}/example-temp)
    file(REMOVE_RECURSE ${temp})
    file(MAKE_DIRECTORY ${temp})
    foreach(variable IN LISTS variables)
        set(ENV{${variable}} ${temp})
    endforeach()
    run(${program})
    if(NOT last_output MATCHES "copy failed: [^\n]+\ncopy progress: [0-9]+ entries, .*tool, [0-9.]+ KB\n.*a free name: ")
        message(FATAL_ERROR "the example printed: ${last_output}")
    endif()
    if(NOT WIN32 AND last_output MATCHES "\\\\{")
        message(FATAL_ERROR "the example printed path text instead of native paths: ${last_output}")
    endif()
    file(GLOB left ${temp}/*)
    if(left)
        message(FATAL_ERROR "the example left ${left} behind")
    endif()
    foreach(variable IN LISTS variables)
        set(ENV{${variable}} ${VX_WORK_DIR}/no-such-folder)
    endforeach()
    execute_process(COMMAND ${program} RESULT_VARIABLE result ERROR_VARIABLE errors
        OUTPUT_QUIET)
    if(result EQUAL 0 OR NOT errors MATCHES "no temporary folder")
        message(FATAL_ERROR "without a temporary folder the example gave ${result}: ${errors}")
    endif()
    foreach(variable IN LISTS variables)
        unset(ENV{${variable}})
    endforeach()
endfunction()

# The README shows example.cpp as it is.
file(READ ${VX_SOURCE_DIR}/README.md readme)
file(READ ${VX_SOURCE_DIR}/test/consumer/example.cpp example_source)
string(FIND "${readme}" "```cpp\n${example_source}```" example_at)
if(example_at LESS 0)
    message(FATAL_ERROR "README.md does not show test/consumer/example.cpp as it is")
endif()

function(build_consumer build)
    run(${CMAKE_COMMAND} -S ${VX_SOURCE_DIR}/test/consumer -B ${build} -G ${VX_GENERATOR}
        -DCMAKE_BUILD_TYPE=${VX_CONFIG} ${ARGN})
    run(${CMAKE_COMMAND} --build ${build} --config ${VX_CONFIG})
endfunction()

# 1. Installed, find_package.
run(${CMAKE_COMMAND} --install ${VX_BUILD_DIR} --prefix ${prefix} --config ${VX_CONFIG})
if(NOT EXISTS ${prefix}/include/TavrinVx/VxFileSystem.h OR EXISTS ${prefix}/include/VxString.h)
    message(FATAL_ERROR "the headers are not installed into include/TavrinVx/ alone")
endif()
build_consumer(${VX_WORK_DIR}/installed -DCMAKE_PREFIX_PATH=${prefix})
program_path(consumer ${VX_WORK_DIR}/installed consumer)
program_path(example ${VX_WORK_DIR}/installed example)
if(WIN32)
    run_consumer(${consumer} ${prefix}/bin)
    run_example(${example} ${prefix}/bin)
else()
    run_consumer(${consumer} ${prefix}/${VX_LIBDIR})
    run_example(${example} ${prefix}/${VX_LIBDIR})
    program_path(guide ${VX_WORK_DIR}/installed guide)
    run(${guide})
    if(NOT last_output MATCHES "guide ok")
        message(FATAL_ERROR "the reference's examples printed: ${last_output}")
    endif()
    # The shared libraries' SONAME follows the project version.
    foreach(library TavrinVxCommon TavrinVxFileSystemUtility)
        if(NOT EXISTS ${prefix}/${VX_LIBDIR}/lib${library}.so.${VX_SOVERSION})
            message(FATAL_ERROR "lib${library}.so.${VX_SOVERSION} is not installed")
        endif()
    endforeach()
endif()
run(${prefix}/bin/vxfs path combine C: file.txt)
if(NOT last_output MATCHES "^C:file.txt")
    message(FATAL_ERROR "installed vxfs printed: ${last_output}")
endif()

# 2. Installed, pkg-config.
find_program(pkg_config NAMES pkg-config pkgconf)
if(pkg_config AND VX_CXX_COMPILER AND NOT WIN32)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${VX_LIBDIR}/pkgconfig)
    run(${pkg_config} --modversion TavrinVxFileSystemUtility)
    string(STRIP "${last_output}" pc_version)
    run(${pkg_config} --cflags --libs TavrinVxFileSystemUtility)
    separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
    file(MAKE_DIRECTORY ${VX_WORK_DIR}/pkg-config)
    set(consumer ${VX_WORK_DIR}/pkg-config/consumer)
    run(${VX_CXX_COMPILER} -std=c++17 "-DVX_EXPECTED_VERSION=\"${pc_version}\""
        ${VX_SOURCE_DIR}/test/consumer/main.cpp -o ${consumer} ${pc_flags})
    run_consumer(${consumer} ${prefix}/${VX_LIBDIR})
    # With the library folder as its rpath, as the README advises for a custom prefix, the
    # program starts without LD_LIBRARY_PATH.
    run(${pkg_config} --variable=libdir TavrinVxFileSystemUtility)
    string(STRIP "${last_output}" pc_libdir)
    set(consumer ${VX_WORK_DIR}/pkg-config/consumer-rpath)
    run(${VX_CXX_COMPILER} -std=c++17 "-DVX_EXPECTED_VERSION=\"${pc_version}\""
        ${VX_SOURCE_DIR}/test/consumer/main.cpp -o ${consumer} ${pc_flags}
        -Wl,-rpath,${pc_libdir})
    unset(ENV{LD_LIBRARY_PATH})
    run(${consumer})
    if(NOT last_output MATCHES "consumer ok")
        message(FATAL_ERROR "${consumer} printed: ${last_output}")
    endif()
endif()

# 3. The build tree, find_package.
build_consumer(${VX_WORK_DIR}/build-tree -DTavrinVxFileSystemUtility_DIR=${VX_BUILD_DIR})
program_path(consumer ${VX_WORK_DIR}/build-tree consumer)
run_consumer(${consumer} "${VX_BUILD_DIR}/bin")

# 4. add_subdirectory: only the libraries, nothing installed but the consumer.
build_consumer(${VX_WORK_DIR}/subdirectory -DVX_CONSUME=subdirectory
    -DVX_SOURCE_DIR=${VX_SOURCE_DIR} -DVX_EXPECTED_VERSION=${VX_VERSION})
program_path(consumer ${VX_WORK_DIR}/subdirectory consumer)
run_consumer(${consumer} "${VX_WORK_DIR}/subdirectory/vx/bin")
file(GLOB_RECURSE built_tools ${VX_WORK_DIR}/subdirectory/vx/tools/*vxfs*
    ${VX_WORK_DIR}/subdirectory/vx/test/*vx_tests*)
if(built_tools)
    message(FATAL_ERROR "a subproject built its tool or tests: ${built_tools}")
endif()
run(${CMAKE_COMMAND} --install ${VX_WORK_DIR}/subdirectory --prefix ${VX_WORK_DIR}/sub-prefix
    --config ${VX_CONFIG})
if(EXISTS ${VX_WORK_DIR}/sub-prefix/include)
    message(FATAL_ERROR "a subproject installed its headers into the parent's prefix")
endif()
message(STATUS "the libraries were consumed installed, by pkg-config, from the build tree and as a subdirectory")
