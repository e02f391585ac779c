# Helpers for the tests of every folder below.
include_guard(GLOBAL)
include(GoogleTest)

# json_list(VAR JSON KEY...): VAR holds the strings of the array at KEY... of JSON, as a list;
# none if there is no such array.
function(json_list var json)
    set(found)
    string(JSON count ERROR_VARIABLE none LENGTH "${json}" ${ARGN})
    if(NOT none AND count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON item GET "${json}" ${ARGN} ${index})
            list(APPEND found ${item})
        endforeach()
    endif()
    set(${var} "${found}" PARENT_SCOPE)
endfunction()

# check_folder(CHECK): this folder's tests are the check preset CHECK's, labelled so, and it
# needs what data/needs.json lists for CHECK, the one list that .ci/install installs and .ci/run
# checks too: each of its commands, found as the variable tool_COMMAND (tool_gdb, tool_g++),
# each Python module it imports, and the node packages of each of its folders. One that is
# missing fails the configure of this build tree, naming it and .ci/install.
function(check_folder check)
    set_property(DIRECTORY PROPERTY LABELS ${check})
    set(file ${PROJECT_SOURCE_DIR}/data/needs.json)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} needs)
    string(JSON entry ERROR_VARIABLE unknown GET "${needs}" checks ${check})
    if(unknown)
        message(FATAL_ERROR "data/needs.json does not say what the check ${check} needs")
    endif()
    set(install "not installed: run .ci/install, which installs what every check needs")
    json_list(commands "${needs}" every commands)
    json_list(own "${entry}" commands)
    list(APPEND commands ${own})
    foreach(command IN LISTS commands)
        string(JSON package GET "${needs}" packages ${command})
        find_program(tool_${command} ${command}
            DOC "${command}, which the checks run (Debian's ${package})")
        if(NOT tool_${command})
            message(FATAL_ERROR "the check ${check} needs ${command} (Debian's ${package}), "
                                "${install}")
        endif()
    endforeach()
    json_list(modules "${entry}" python)
    foreach(module IN LISTS modules)
        string(JSON package GET "${needs}" packages ${module})
        execute_process(COMMAND ${tool_python3} -c "import ${module}"
            RESULT_VARIABLE cannot OUTPUT_QUIET ERROR_QUIET)
        if(cannot)
            message(FATAL_ERROR "the check ${check} needs the Python module ${module} (Debian's "
                                "${package}), ${install}")
        endif()
    endforeach()
    json_list(folders "${entry}" node)
    foreach(folder IN LISTS folders)
        # npm ci writes node_modules/.package-lock.json as it installs the packages.
        set(lock ${PROJECT_SOURCE_DIR}/${folder}/package-lock.json)
        set(installed ${PROJECT_SOURCE_DIR}/${folder}/node_modules/.package-lock.json)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
        if(NOT EXISTS ${installed} OR ${lock} IS_NEWER_THAN ${installed})
            message(FATAL_ERROR "the check ${check} needs the node packages of ${folder} "
                                "(npm ci --prefix ${folder}), ${install}")
        endif()
    endforeach()
endfunction()

# discover_gtest_cases(TARGET [PREFIX PREFIX] [FIXTURES_SETUP NAME] [FIXTURES_REQUIRED NAME...]
#                      [ARG...]): gtest_discover_tests(TARGET ARG...), the ctest names starting
# with PREFIX, set up the fixture NAME or requiring the fixtures NAME.... The fixtures are set
# once the cases are discovered, as gtest_discover_tests splits any list among its PROPERTIES.
# GTEST_SKIP exits with status 0, so CTest counts such a case as skipped, not passed, only when
# it sees GoogleTest say so. CMake's module sets that regular expression itself, but 3.22's
# spoils it into one that any output matches, so that every case shows as skipped: it is set
# again there too.
function(discover_gtest_cases target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;FIXTURES_SETUP" "FIXTURES_REQUIRED")
    get_property(count DIRECTORY PROPERTY pass_by_value_discovered)
    math(EXPR count "${count} + 1")
    set_property(DIRECTORY PROPERTY pass_by_value_discovered ${count})
    set(list ${target}_cases_${count})
    set(prefix)
    if(arg_PREFIX)
        set(prefix TEST_PREFIX ${arg_PREFIX}.)
    endif()
    gtest_discover_tests(${target} ${prefix} NO_PRETTY_VALUES TEST_LIST ${list}
        DISCOVERY_TIMEOUT 30 ${arg_UNPARSED_ARGUMENTS})
    set(properties "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    if(arg_FIXTURES_SETUP)
        string(APPEND properties " FIXTURES_SETUP ${arg_FIXTURES_SETUP}")
    endif()
    if(arg_FIXTURES_REQUIRED)
        string(APPEND properties " FIXTURES_REQUIRED \"${arg_FIXTURES_REQUIRED}\"")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${list}_properties.cmake)
    file(WRITE ${script} "if(${list})
    set_tests_properties(\${${list}} PROPERTIES ${properties})
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# add_program_tests([PREFIX PREFIX] [SYSTEM NAME] COMMAND... [FIXTURES NAME...]): the whole
# process suite (tests/program), run against COMMAND (the program's path, after any launcher),
# built for the system NAME (as CMAKE_SYSTEM_NAME names it) if it is not this one, its ctest
# names starting with PREFIX, once the fixtures NAME... are set up.
function(add_program_tests)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX;SYSTEM" FIXTURES)
    set(system)
    if(arg_SYSTEM)
        set(system --target-system=${arg_SYSTEM})
    endif()
    set(prefix)
    if(arg_PREFIX)
        set(prefix PREFIX ${arg_PREFIX})
    endif()
    # Discovered when the tests run, as this may be another folder than program_test's.
    discover_gtest_cases(program_test ${prefix} DISCOVERY_MODE PRE_TEST
        EXTRA_ARGS ${system} ${arg_UNPARSED_ARGUMENTS}
        PROPERTIES ENVIRONMENT "PROGRAM_TEST_LOCALES=${PASS_BY_VALUE_LOCALES}"
        FIXTURES_REQUIRED ${arg_FIXTURES})
endfunction()

# add_failing_check(NAME [EDIT FILE FROM TO] MESSAGE REGEX COMMAND...)
#
# A check that cannot fail guards nothing. The test NAME runs COMMAND, one of the project's
# checks, on input it must reject, and passes only if COMMAND fails and prints REGEX (on
# stdout or stderr). With EDIT, COMMAND runs with FILE, wherever one of its arguments names it,
# replaced by a copy made when the test runs, in which FROM is replaced by TO: the wrong input
# follows FILE as it changes, and the test fails if FILE no longer holds FROM. As in add_test,
# no argument may hold a semicolon.
function(add_failing_check name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MESSAGE" "EDIT;COMMAND")
    if(NOT arg_MESSAGE OR NOT arg_COMMAND)
        message(FATAL_ERROR "add_failing_check(${name}): MESSAGE and COMMAND are required")
    endif()
    set(edit)
    if(arg_EDIT)
        list(LENGTH arg_EDIT length)
        if(NOT length EQUAL 3)
            message(FATAL_ERROR "add_failing_check(${name}): EDIT takes FILE FROM TO")
        endif()
        list(GET arg_EDIT 0 file)
        list(GET arg_EDIT 1 from)
        list(GET arg_EDIT 2 to)
        get_filename_component(file_name ${file} NAME)
        set(edit -DFILE=${file} -DFROM=${from} -DTO=${to}
                 -DCOPY=${CMAKE_CURRENT_BINARY_DIR}/wrong-inputs/${name}/${file_name})
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} ${edit} -DMESSAGE=${arg_MESSAGE}
                -P ${PROJECT_SOURCE_DIR}/tests/expect_failure.cmake ${arg_COMMAND})
endfunction()

# read_data(VAR FILE): VAR holds FILE, a file of the repository's data, which the configure
# reads again when it changes.
function(read_data var file)
    set(file ${PROJECT_SOURCE_DIR}/${file})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} content)
    set(${var} "${content}" PARENT_SCOPE)
endfunction()

# read_toolchains(VAR): VAR holds data/toolchains.json, the one list of the standards, the
# portability compilers and the cross targets.
function(read_toolchains var)
    read_data(content data/toolchains.json)
    set(${var} "${content}" PARENT_SCOPE)
endfunction()

# toolchain_target(VAR TOOLCHAIN): sets VAR_SYSTEM, VAR_EMULATOR and VAR_WINEPREFIX to the
# CMAKE_SYSTEM_NAME, CMAKE_CROSSCOMPILING_EMULATOR and WINEPREFIX (if any) that the toolchain
# file TOOLCHAIN sets in this build.
function(toolchain_target var toolchain)
    include(${toolchain}) # its other settings stay in this function's scope
    set(${var}_SYSTEM ${CMAKE_SYSTEM_NAME} PARENT_SCOPE)
    set(${var}_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR} PARENT_SCOPE)
    set(${var}_WINEPREFIX ${WINEPREFIX} PARENT_SCOPE)
endfunction()

# add_wine_server(FIXTURE PREFIX): keeps a wineserver running for the wine prefix PREFIX while
# the tests that require the CTest fixture FIXTURE run, and makes the prefix first. A wineserver
# that a run of wine starts itself, when none is running, holds that run's stderr open until it
# exits, seconds after the run, and shares the run's file size limit, under which it crashes.
function(add_wine_server fixture prefix)
    set(script ${PROJECT_SOURCE_DIR}/tests/cross/wine_server.cmake)
    add_test(NAME ${fixture}.WineServer COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} -P ${script})
    add_test(NAME ${fixture}.WineServerStop
        COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} -DSTOP=ON -P ${script})
    # Started before the other tests, as making a prefix takes seconds, and the tests that
    # need it wait for it.
    set_tests_properties(${fixture}.WineServer PROPERTIES FIXTURES_SETUP ${fixture} COST 1000)
    set_tests_properties(${fixture}.WineServerStop PROPERTIES FIXTURES_CLEANUP ${fixture})
endfunction()

# output_lines(VAR COMMAND...): runs COMMAND at configure time and sets VAR to the lines it
# prints, as a list; a failing COMMAND fails the configure with what it wrote to stderr.
function(output_lines var)
    execute_process(COMMAND ${ARGN}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${error}")
    endif()
    string(STRIP "${output}" output)
    string(REPLACE "\n" ";" output "${output}")
    set(${var} "${output}" PARENT_SCOPE)
endfunction()

# read_catalogue(VAR): VAR holds lesson/index.json, the lesson's catalogue that
# tools/lesson_data.py makes: each version (main.cpp's, each experiment's), its builds, each
# build's trace file and key, and the tests each implies.
function(read_catalogue var)
    read_data(content lesson/index.json)
    set(${var} "${content}" PARENT_SCOPE)
endfunction()

# catalogue_builds(VAR CATALOGUE): VAR lists the builds of CATALOGUE, main.cpp's first, each
# as VERSION:BUILD, the indices that catalogue_build reads it by.
function(catalogue_builds var catalogue)
    set(found)
    string(JSON versions LENGTH "${catalogue}" versions)
    math(EXPR last_version "${versions} - 1")
    foreach(version RANGE ${last_version})
        string(JSON builds LENGTH "${catalogue}" versions ${version} builds)
        math(EXPR last_build "${builds} - 1")
        foreach(build RANGE ${last_build})
            list(APPEND found ${version}:${build})
        endforeach()
    endforeach()
    set(${var} ${found} PARENT_SCOPE)
endfunction()

# catalogue_build(PREFIX CATALOGUE VERSION:BUILD): sets, of that build of CATALOGUE,
# PREFIX_KEY (its key, which its tests are named by), PREFIX_VERSION and PREFIX_NUMBER (its
# version's key and number), PREFIX_TRACE, PREFIX_DATA and PREFIX_DIFF (the paths of its trace, its experiment.toml and its
# edit.diff, the last two empty for main.cpp), PREFIX_STOPS (whether it stops), PREFIX_COMMENTS
# (whether its source has value comments), PREFIX_STANDARD (its -std=) and PREFIX_FLAGS (its
# other flags), and PREFIX_TESTS (the figures tests it implies).
function(catalogue_build prefix catalogue indices)
    string(REPLACE ":" ";" indices ${indices})
    list(GET indices 0 version)
    list(GET indices 1 build)
    set(at versions ${version} builds ${build})
    string(JSON key GET "${catalogue}" ${at} key)
    string(JSON version_key GET "${catalogue}" versions ${version} key)
    string(JSON number GET "${catalogue}" versions ${version} number)
    string(JSON trace GET "${catalogue}" ${at} trace)
    string(JSON stops GET "${catalogue}" ${at} stops)
    string(JSON comments GET "${catalogue}" ${at} comments)
    foreach(file data diff)
        string(JSON ${file} GET "${catalogue}" versions ${version} ${file})
        if(NOT ${file} STREQUAL "") # null, for main.cpp
            set(${file} ${PROJECT_SOURCE_DIR}/${${file}})
        endif()
    endforeach()
    string(JSON count LENGTH "${catalogue}" ${at} flags)
    math(EXPR last "${count} - 1")
    set(standard)
    set(flags)
    foreach(index RANGE ${last})
        string(JSON flag GET "${catalogue}" ${at} flags ${index})
        if(flag MATCHES "^-std=(.*)")
            set(standard ${CMAKE_MATCH_1})
        else()
            list(APPEND flags ${flag})
        endif()
    endforeach()
    set(tests)
    string(JSON count ERROR_VARIABLE none LENGTH "${catalogue}" ${at} tests figures)
    if(NOT none AND count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON test GET "${catalogue}" ${at} tests figures ${index})
            list(APPEND tests ${test})
        endforeach()
    endif()
    foreach(field KEY VERSION NUMBER TRACE DATA DIFF STOPS COMMENTS STANDARD FLAGS TESTS)
        string(TOLOWER ${field} name)
        if(name STREQUAL "version")
            set(name version_key)
        endif()
        set(${prefix}_${field} ${${name}} PARENT_SCOPE)
    endforeach()
    set(${prefix}_TRACE ${PROJECT_SOURCE_DIR}/${trace} PARENT_SCOPE)
endfunction()

# pick_build(PREFIX [STOPS | RUNS] [EXPERIMENT] [RANGED] [MANY_LINKS] [DATA_HOLDS TEXT]
#            [DIFF_HOLDS TEXT] [DIFF_LACKS TEXT] [TRACE_MATCHES REGEX]): sets, as catalogue_build
# does, the PREFIX_ variables of the first build of the lesson's catalogue that is as asked: a
# build that stops, or that runs; of an experiment; of a version with a result for a range of
# standards, or with more than one Compiler Explorer link; whose experiment.toml holds TEXT;
# whose edit.diff holds, or lacks, TEXT; whose trace (or error) matches REGEX. PREFIX_AT is its
# VERSION:BUILD in the catalogue. So a wrong input names the kind of version it needs, not a
# folder that a renumbering or a new experiment changes. None as asked fails the configure.
function(pick_build prefix)
    cmake_parse_arguments(PARSE_ARGV 1 arg "STOPS;RUNS;EXPERIMENT;RANGED;MANY_LINKS"
        "DATA_HOLDS;DIFF_HOLDS;DIFF_LACKS;TRACE_MATCHES" "")
    read_catalogue(catalogue)
    catalogue_builds(builds "${catalogue}")
    foreach(build IN LISTS builds)
        catalogue_build(it "${catalogue}" ${build})
        string(REGEX REPLACE ":.*" "" version ${build})
        string(JSON ranges LENGTH "${catalogue}" versions ${version} ranges)
        string(JSON links LENGTH "${catalogue}" versions ${version} links)
        if((arg_STOPS AND NOT it_STOPS) OR (arg_RUNS AND it_STOPS)
                OR (arg_EXPERIMENT AND NOT it_DATA) OR (arg_RANGED AND ranges EQUAL 0)
                OR (arg_MANY_LINKS AND links LESS 2))
            continue()
        endif()
        set(as_asked TRUE)
        foreach(check DATA_HOLDS DIFF_HOLDS DIFF_LACKS TRACE_MATCHES)
            if(NOT DEFINED arg_${check})
                continue()
            endif()
            string(REGEX REPLACE "_.*" "" file ${check})
            set(file ${it_${file}})
            if(NOT file)
                set(as_asked FALSE)
                break()
            endif()
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
            file(READ ${file} content)
            if(check STREQUAL "TRACE_MATCHES")
                string(REGEX MATCH "${arg_${check}}" found "${content}")
                set(found_it "${found}")
            else()
                string(FIND "${content}" "${arg_${check}}" at)
                set(found_it FALSE)
                if((check STREQUAL "DIFF_LACKS") EQUAL (at EQUAL -1))
                    set(found_it TRUE)
                endif()
            endif()
            if(NOT found_it)
                set(as_asked FALSE)
                break()
            endif()
        endforeach()
        if(as_asked)
            foreach(field KEY VERSION NUMBER TRACE DATA DIFF STOPS COMMENTS STANDARD FLAGS TESTS)
                set(${prefix}_${field} ${it_${field}} PARENT_SCOPE)
            endforeach()
            set(${prefix}_AT ${build} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "pick_build(${prefix} ${ARGN}): no build of lesson/index.json is as "
                        "asked, and a wrong input needs one")
endfunction()

# add_changed_checks(CHECK CHANGE... [ONLY REGEX | EXCEPT REGEX]): no check knows today's
# lesson or workflow. For each CHANGE that tests/gate/changed_lesson.py makes as a contributor
# makes it (stopping-experiment-added, two-renumbered, workflow-step-added), the test
# CHECK.PassesWith.CHANGE runs the check CHECK in a copy of the repository so changed, a few
# tests at once, and passes if it passes: the tests that find or count what they check through
# the catalogue, those whose names match REGEX (ONLY), or all but them (EXCEPT); never these
# themselves. Each check runs it in its own tree, with what it needs alone.
function(add_changed_checks check)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ONLY;EXCEPT" "")
    set(except "^${check}[.]PassesWith[.]")
    if(arg_EXCEPT)
        set(except "${except}|${arg_EXCEPT}")
    endif()
    string(CONCAT run "${CMAKE_COMMAND} --preset ${check}"
        " && ${CMAKE_COMMAND} --build --preset ${check}"
        " && ${CMAKE_CTEST_COMMAND} --parallel 4 --preset ${check} --exclude-regex '${except}'")
    if(arg_ONLY)
        string(APPEND run " --tests-regex '${arg_ONLY}'")
    endif()
    foreach(change IN LISTS arg_UNPARSED_ARGUMENTS)
        add_test(NAME ${check}.PassesWith.${change}
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/gate/changed_lesson.py
                    ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/changed-copies/${change}
                    ${change} -- sh -c "${run}")
        # Started first, as each runs a whole check; and given the time of a few checks, as a
        # whole check takes minutes on a loaded machine. Each test of the check in the copy has
        # the test preset's limit, which stops one that hangs.
        set_tests_properties(${check}.PassesWith.${change} PROPERTIES COST 1000 TIMEOUT 600)
    endforeach()
endfunction()
