# What README.md and the manual page state, run: each command README.md tells a reader on
# Linux to type, as written and in its order, in a copy of the repository, printing what
# README.md shows; and the exit statuses, signals, diagnostic and outputs that README.md and the
# manual page state, each from the program run in that condition. tests/documents.py reads
# the documents; each check also runs on a copy with one wrong statement, and must fail.
include_guard(GLOBAL)
include(EditedMain)
include(FailingChecks)
include(OutputLines)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(_documents ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/documents.py)
set(_readme ${PROJECT_SOURCE_DIR}/README.md)
set(_manual ${PROJECT_SOURCE_DIR}/doc/pass-by-value.1)
set(_program $<TARGET_FILE:pass-by-value>)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${_readme} ${PROJECT_SOURCE_DIR}/tests/documents.py)

# The manual page names the values of the program with its parameter a reference.
add_edited_main(documented-reference "void addToMe(Number other)" "void addToMe(Number& other)")
target_link_libraries(documented-reference PRIVATE pass_by_value_warnings)

set(_readme_statuses ${_documents} statuses ${_readme} ${_program})
add_test(NAME readme.ExitStatus COMMAND ${_readme_statuses})
add_failing_check(readme.ExitStatus.FailsOnAWrongStatus EDIT ${_readme} "\n- 1: " "\n- 2: "
    MESSAGE "lists status 2, but with a full disk the program ends with status 1"
    COMMAND ${_readme_statuses})
add_failing_check(readme.ExitStatus.FailsOnAWrongSignal EDIT ${_readme}
    "ended by `SIGPIPE`" "ended by `SIGHUP`"
    MESSAGE "says SIGHUP ends the program with the reader gone, but it ends with killed by SIGPIPE"
    COMMAND ${_readme_statuses})

set(_manual_statuses ${_documents} statuses ${_manual} ${_program})
add_test(NAME manual.ExitStatus COMMAND ${_manual_statuses})
add_failing_check(manual.ExitStatus.FailsOnAWrongStatus EDIT ${_manual} ".TP\n.B 0\n" ".TP\n.B 2\n"
    MESSAGE "lists status 2, but with the report written the program ends with status 0"
    COMMAND ${_manual_statuses})
add_failing_check(manual.ExitStatus.FailsOnAWrongCause EDIT ${_manual}
    "could not write the report: No space left on device" "could not write the report: Disk full"
    MESSAGE "example diagnostic is .*Disk full" COMMAND ${_manual_statuses})

set(_manual_outputs ${_documents} manual ${_manual} ${_program}
    $<TARGET_FILE:documented-reference>)
add_test(NAME manual.Outputs COMMAND ${_manual_outputs})
add_failing_check(manual.Outputs.FailsOnAWrongReport EDIT ${_manual}
    "The final value of B is 5" "The final value of B is 6"
    MESSAGE "shows the report" COMMAND ${_manual_outputs})
add_failing_check(manual.Outputs.FailsOnAWrongReferenceValue EDIT ${_manual}
    "print 0 for" "print 1 for" MESSAGE "says the reference variant prints"
    COMMAND ${_manual_outputs})

# The commands run in one copy, each test set up by the one before, as a reader runs them.
output_lines(_commands ${_documents} commands ${_readme})
set(_copy ${CMAKE_CURRENT_BINARY_DIR}/readme-copy)
set(_index 0)
foreach(_command IN LISTS _commands)
    math(EXPR _index "${_index} + 1")
    set(_test readme.Command.${_index})
    add_test(NAME ${_test}
        COMMAND ${_documents} command ${_readme} ${PROJECT_SOURCE_DIR} ${_copy} ${_index})
    set_tests_properties(${_test} PROPERTIES FIXTURES_SETUP readme-command-${_index}
        RESOURCE_LOCK readme-copy)
    if(_index GREATER 1)
        set_tests_properties(${_test} PROPERTIES FIXTURES_REQUIRED readme-command-${_before})
    endif()
    set(_before ${_index})
endforeach()
# The first command, that of the Run it table.
add_failing_check(readme.Command.FailsOnAWrongProgramName
    EDIT ${_readme} "&& ./pass-by-value`" "&& ./pass_by_value`"
    MESSAGE "./pass_by_value`: it exits with status"
    COMMAND ${_documents} command ${_readme} ${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/readme-wrong-copy 1)
