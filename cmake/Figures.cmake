# The checks that trace the debug build under gdb: doc/draw_figures.py redraws README.md's two
# figures and the step-through page doc/steps.html, which must equal the committed ones byte for
# byte (the figures must render, and the page must pass its browser test), and checks README.md's
# step table; README.md's debugger session, and the build it needs, run as written. The target
# `figures` redraws the committed figures and page after a deliberate change.
include_guard(GLOBAL)
include(EditedMain)
include(FailingChecks)

# Stepping line by line and reading locals needs code that is unoptimised, with debug
# information, as the debug preset builds it.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" OR PASS_BY_VALUE_STATIC)
    message(FATAL_ERROR "the figures trace the debug build: use the figures preset")
endif()
find_program(PASS_BY_VALUE_GDB gdb REQUIRED)
find_program(PASS_BY_VALUE_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(PASS_BY_VALUE_NODE node REQUIRED)

# The second figure shows main.cpp with its parameter a reference, as README.md's "Try it" does.
add_edited_main(pass-by-reference "void addToMe(Number other)" "void addToMe(Number& other)")
target_link_libraries(pass-by-reference PRIVATE pass_by_value_warnings)

set(gdb_script ${PASS_BY_VALUE_GDB} -q -batch -nx -x ${PROJECT_SOURCE_DIR}/doc/draw_figures.py)
set(programs "\"$<TARGET_FILE:pass-by-value>\" \"$<TARGET_FILE:pass-by-reference>\"")
set(drawn ${CMAKE_CURRENT_BINARY_DIR}/figures)
file(MAKE_DIRECTORY ${drawn})

add_custom_target(figures
    COMMAND ${gdb_script} -ex "draw-figures ${programs} \"${PROJECT_SOURCE_DIR}/doc\""
    DEPENDS pass-by-value pass-by-reference VERBATIM)

add_test(NAME figures.Draw COMMAND ${gdb_script} -ex "draw-figures ${programs} \"${drawn}\"")
set_tests_properties(figures.Draw PROPERTIES FIXTURES_SETUP figures)
# Each check also runs on a wrong input, a copy of what it checks with one edit, and must fail.
foreach(file by-value.svg by-reference.svg steps.html)
    set(committed ${PROJECT_SOURCE_DIR}/doc/${file})
    set(unchanged diff -u ${committed} ${drawn}/${file})
    add_test(NAME figures.${file}.Unchanged COMMAND ${unchanged})
    set_tests_properties(figures.${file}.Unchanged PROPERTIES FIXTURES_REQUIRED figures)
    if(file MATCHES "[.]svg$")
        add_failing_check(figures.${file}.Unchanged.FailsOnAnEdit
            EDIT ${committed} "</svg>" "<g/></svg>" MESSAGE "\n-<g/></svg>" COMMAND ${unchanged})
        set_tests_properties(figures.${file}.Unchanged.FailsOnAnEdit
            PROPERTIES FIXTURES_REQUIRED figures)
        # librsvg fails on an SVG that is not well-formed XML, as on one it cannot draw.
        set(renders ${PASS_BY_VALUE_RSVG_CONVERT} -o ${drawn}/${file}.png ${committed})
        add_test(NAME figures.${file}.Renders COMMAND ${renders})
        add_failing_check(figures.${file}.Renders.FailsUnclosed
            EDIT ${committed} "</svg>" "" MESSAGE "svg" COMMAND ${renders})
    endif()
endforeach()

# The page just drawn, in a real browser; it needs the packages of package.json (`npm ci`).
add_test(NAME steps.Browser
    COMMAND ${PASS_BY_VALUE_NODE} --test --test-reporter=tap
            ${PROJECT_SOURCE_DIR}/tests/browser/steps.test.mjs)
set_tests_properties(steps.Browser PROPERTIES
    FIXTURES_REQUIRED figures
    ENVIRONMENT "STEPS_PAGE=${drawn}/steps.html;STEPS_SCREENSHOTS=${drawn}/screenshots")

set(readme ${PROJECT_SOURCE_DIR}/README.md)
set(step_table ${gdb_script} -ex "check-step-table \"${readme}\" \"$<TARGET_FILE:pass-by-value>\"")
add_test(NAME readme.StepTable COMMAND ${step_table})
# The table's last row, where the call has returned.
add_failing_check(readme.StepTable.FailsOnAWrongCell EDIT ${readme} "| 3 | 5 | |" "| 3 | 4 | |"
    MESSAGE "B.val is 4 in .*, 5 in the program" COMMAND ${step_table})
add_failing_check(readme.StepTable.FailsOnAnEmptyCell EDIT ${readme} "| 3 | 5 | |" "| 3 | | |"
    MESSAGE "B.val is empty in .*, 5 in the program" COMMAND ${step_table})

# The session runs on the program as the README builds it, with its own compiler command.
set(session ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/debugger_session.py
    ${PASS_BY_VALUE_GDB} ${readme} ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/debugger-session)
add_test(NAME readme.DebuggerSession COMMAND ${session})
add_failing_check(readme.DebuggerSession.FailsOnAnotherOutput
    EDIT ${readme} "= {val = 0}" "= {val = 1}"
    MESSAGE "print other`\n[$]1 = {val = 1}\nbut gdb printed" COMMAND ${session})
# Both build the README's program in the same directory.
set_tests_properties(readme.DebuggerSession readme.DebuggerSession.FailsOnAnotherOutput
    PROPERTIES RESOURCE_LOCK debugger-session)
