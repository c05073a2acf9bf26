# Fails when a shared library exports a symbol of the library's namespaces other than its public
# classes: everything of Tavrin::Voxmere::Foundation that is not a Vx... or IVx... name (detail,
# utf, ...) and anything in an anonymous namespace stays inside the library.
#
#   cmake -DVX_NM=nm "-DVX_LIBRARIES=a.so;b.so" -P check_exports.cmake

if(NOT VX_NM OR NOT VX_LIBRARIES)
    message(FATAL_ERROR "VX_NM and VX_LIBRARIES are required")
endif()

set(vx_namespace "Tavrin::Voxmere::Foundation::")
set(vx_failed "")
foreach(vx_library IN LISTS VX_LIBRARIES)
    execute_process(COMMAND ${VX_NM} -D --defined-only -C ${vx_library}
        OUTPUT_VARIABLE vx_symbols RESULT_VARIABLE vx_result ERROR_VARIABLE vx_error)
    if(NOT vx_result EQUAL 0)
        message(FATAL_ERROR "${VX_NM} failed on ${vx_library}: ${vx_error}")
    endif()
    # One symbol a line; ';' in a demangled name would split it, so it is replaced first.
    string(REPLACE ";" "," vx_symbols "${vx_symbols}")
    string(REPLACE "\n" ";" vx_lines "${vx_symbols}")
    set(vx_public 0)
    foreach(vx_line IN LISTS vx_lines)
        set(vx_internal FALSE)
        string(FIND "${vx_line}" "(anonymous namespace)" vx_anonymous)
        if(NOT vx_anonymous EQUAL -1)
            set(vx_internal TRUE)
        endif()
        # Every name the line gives in the library's namespace: a public one starts with Vx or
        # IVx (a public function's parameters name public types only).
        string(REGEX MATCHALL "Tavrin::Voxmere::Foundation::[A-Za-z_0-9]+" vx_names "${vx_line}")
        foreach(vx_name IN LISTS vx_names)
            string(LENGTH "${vx_namespace}" vx_prefix)
            string(SUBSTRING "${vx_name}" ${vx_prefix} -1 vx_first)
            if(vx_first MATCHES "^I?Vx")
                math(EXPR vx_public "${vx_public} + 1")
            else()
                set(vx_internal TRUE)
            endif()
        endforeach()
        if(vx_internal)
            string(APPEND vx_failed "  ${vx_library}: ${vx_line}\n")
        endif()
    endforeach()
    # A library that exports nothing of its own was not read right (or was built without its API).
    if(vx_public EQUAL 0)
        string(APPEND vx_failed "  ${vx_library}: exports no public name at all\n")
    endif()
endforeach()

if(vx_failed)
    message(FATAL_ERROR "Internal symbols are exported:\n${vx_failed}")
endif()
message(STATUS "Only the public API is exported by: ${VX_LIBRARIES}")
