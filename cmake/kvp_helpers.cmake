# Helpers shared by the subsystems' build files.

# Copies the compiler's runtime DLLs into the program folder.
function(kvp_copy_runtimes)
    file(MAKE_DIRECTORY "${KVP_PROGRAM_DIR}")
    foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${path}")
            foreach(dir /usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/lib /usr/i686-w64-mingw32/lib)
                if(EXISTS "${dir}/${dll}")
                    set(path "${dir}/${dll}")
                endif()
            endforeach()
        endif()
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "runtime ${dll} not found")
        endif()
        file(COPY "${path}" DESTINATION "${KVP_PROGRAM_DIR}")
    endforeach()
endfunction()

# Windows form of a build path, as Wine sees it through drive Z:.
function(kvp_wine_path out path)
    string(REPLACE "/" "\\" win "${path}")
    set(${out} "Z:${win}" PARENT_SCOPE)
endfunction()

# A test-only module (exe or DLL): kept out of the program folder.
function(kvp_test_output target subdir)
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${KVP_TEST_DIR}/${subdir}"
        LIBRARY_OUTPUT_DIRECTORY "${KVP_TEST_DIR}/${subdir}")
endfunction()

# Support code for tests: child processes, temporary folders, files.
kvp_wine_path(KVP_PROGRAM_DIR_WIN "${KVP_PROGRAM_DIR}")
add_library(kvp_testsupport STATIC "${CMAKE_SOURCE_DIR}/shared/tests/kvtest_support.cpp")
target_include_directories(kvp_testsupport PUBLIC "${CMAKE_SOURCE_DIR}/shared/tests")
string(REPLACE "\\" "\\\\" prog_escaped "${KVP_PROGRAM_DIR_WIN}")
target_compile_definitions(kvp_testsupport PRIVATE "KVTEST_PROGRAM_DIR=\"${prog_escaped}\"")

add_library(kvp_gtest INTERFACE)
target_include_directories(kvp_gtest INTERFACE "${KVP_DEPS_PREFIX}/include")
target_link_libraries(kvp_gtest INTERFACE
    "${KVP_DEPS_PREFIX}/lib/libgtest_main.a" "${KVP_DEPS_PREFIX}/lib/libgtest.a")

# kvp_add_gtest(NAME subdir SOURCES ... LIBS ...): a GoogleTest program run by ctest under Wine,
# finding the program folder's DLLs through WINEPATH.
function(kvp_add_gtest name subdir)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE kvp_gtest kvp_testsupport ${T_LIBS})
    kvp_test_output(${name} ${subdir})
    add_test(NAME ${name} COMMAND ${name})
    kvp_wine_path(prog "${KVP_PROGRAM_DIR}")
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "WINEPATH=${prog};WINEDEBUG=-all;KVPT_TRACELEVEL="
        WORKING_DIRECTORY "${KVP_TEST_DIR}/${subdir}"
        TIMEOUT 300)
endfunction()

# kvp_export_names(out header): the names of the export table in a header, in table
# order. Each entry of the table macro is a line `X(result, name, ...)`; the header
# is the one list, and a change to it configures again.
function(kvp_export_names out header)
    file(READ "${header}" text)
    string(REGEX MATCHALL "\n *X\\([^,\n]+, *[A-Za-z0-9_]+," entries "${text}")
    set(names "")
    foreach(entry ${entries})
        string(REGEX REPLACE ".*, *([A-Za-z0-9_]+),$" "\\1" name "${entry}")
        list(APPEND names ${name})
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "no export table in ${header}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${header}")
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# kvp_def_file(path library names...): writes a .def exporting the names under their
# plain spelling.
function(kvp_def_file path library)
    set(def "LIBRARY ${library}\nEXPORTS\n")
    foreach(name ${ARGN})
        string(APPEND def "    ${name}\n")
    endforeach()
    file(CONFIGURE OUTPUT "${path}" CONTENT "${def}")
endfunction()

# kvp_stub_dll(target OUTPUT name (OBJECTS objlib | SOURCE file) EXPORTS names... [MISSING name]
# SUBDIR dir): a test-only stand-in DLL exporting the listed names (less the missing one),
# in a test folder of its own. Variants that differ only in their exports share one
# object library; SOURCE compiles the file for this target, for a variant built with
# definitions of its own.
function(kvp_stub_dll target)
    cmake_parse_arguments(S "" "OUTPUT;OBJECTS;SOURCE;MISSING;SUBDIR" "EXPORTS" ${ARGN})
    set(names ${S_EXPORTS})
    if(S_MISSING)
        list(REMOVE_ITEM names "${S_MISSING}")
    endif()
    set(def_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
    kvp_def_file("${def_file}" ${S_OUTPUT} ${names})
    if(S_OBJECTS)
        add_library(${target} SHARED $<TARGET_OBJECTS:${S_OBJECTS}> "${def_file}")
    else()
        add_library(${target} SHARED ${S_SOURCE} "${def_file}")
    endif()
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${S_OUTPUT} PREFIX "" LINKER_LANGUAGE CXX)
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    kvp_test_output(${target} ${S_SUBDIR})
endfunction()

# The targets of a folder and of every folder below it.
function(kvp_targets_below out dir)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        kvp_targets_below(more "${sub}")
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kvp_program_target(name): a target that builds the program folder and nothing else:
# every module that lands there (tests and test-only modules are sent elsewhere by
# kvp_test_output) and every custom step, such as the installed data set.
function(kvp_program_target name)
    kvp_targets_below(all "${CMAKE_SOURCE_DIR}")
    set(parts "")
    foreach(target ${all})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            get_target_property(out_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
            if(NOT out_dir OR out_dir STREQUAL KVP_PROGRAM_DIR)
                list(APPEND parts ${target})
            endif()
        elseif(type STREQUAL "UTILITY")
            list(APPEND parts ${target})
        endif()
    endforeach()
    add_custom_target(${name})
    if(parts)
        add_dependencies(${name} ${parts})
    endif()
endfunction()

# kvp_add_bench(name subdir SOURCES ... [LIBS ...] [DEPENDS ...]): a benchmark program,
# kept out of ctest; scripts/run-bench.sh runs it from its folder under Wine with the
# program folder on WINEPATH.
function(kvp_add_bench name subdir)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS})
    kvp_test_output(${name} ${subdir})
    if(B_DEPENDS)
        add_dependencies(${name} ${B_DEPENDS})
    endif()
    set_property(GLOBAL APPEND PROPERTY KVP_BENCHES ${name})
endfunction()

# kvp_bench_target(name): a target that builds every benchmark and the program folder
# they run over; their programs are listed in build/benchmarks.txt, one a line.
function(kvp_bench_target name)
    get_property(benches GLOBAL PROPERTY KVP_BENCHES)
    set(list "")
    foreach(bench ${benches})
        string(APPEND list "$<TARGET_FILE:${bench}>\n")
    endforeach()
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/benchmarks.txt" CONTENT "${list}")
    add_custom_target(${name})
    add_dependencies(${name} program ${benches})
endfunction()
