# Installs the build tree into a fresh prefix, then configures, builds and runs the
# consumer project against it.
file(REMOVE_RECURSE ${VX_WORK_DIR})
set(prefix ${VX_WORK_DIR}/prefix)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}")
    endif()
    set(last_output "${output}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${VX_BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${VX_SOURCE_DIR}/test/consumer -B ${VX_WORK_DIR}/build
    -G ${VX_GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${VX_WORK_DIR}/build)
if(WIN32)
    set(consumer ${VX_WORK_DIR}/build/consumer.exe)
else()
    set(consumer ${VX_WORK_DIR}/build/consumer)
endif()
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib:${prefix}/lib64")
run(${consumer})
if(NOT last_output MATCHES "consumer ok")
    message(FATAL_ERROR "unexpected output: ${last_output}")
endif()
run(${prefix}/bin/vxfs path combine C: file.txt)
if(NOT last_output MATCHES "^C:file.txt")
    message(FATAL_ERROR "installed vxfs printed: ${last_output}")
endif()
message(STATUS "installed package consumed")
