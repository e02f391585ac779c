# The checks that trace the debug build under gdb: doc/draw_figures.py redraws README.md's two
# figures, which must equal the committed ones byte for byte and render, and checks README.md's
# step table; README.md's debugger session runs as written. The target `figures` redraws the
# committed figures after a deliberate change.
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
foreach(figure by-value by-reference)
    set(committed ${PROJECT_SOURCE_DIR}/doc/${figure}.svg)
    set(unchanged diff -u ${committed} ${drawn}/${figure}.svg)
    add_test(NAME figures.${figure}.Unchanged COMMAND ${unchanged})
    add_failing_check(figures.${figure}.Unchanged.FailsOnAnEdit
        EDIT ${committed} "</svg>" "<g/></svg>" MESSAGE "\n-<g/></svg>" COMMAND ${unchanged})
    set_tests_properties(figures.${figure}.Unchanged figures.${figure}.Unchanged.FailsOnAnEdit
        PROPERTIES FIXTURES_REQUIRED figures)
    # librsvg fails on an SVG that is not well-formed XML, as on one it cannot draw.
    set(renders ${PASS_BY_VALUE_RSVG_CONVERT} -o ${drawn}/${figure}.png ${committed})
    add_test(NAME figures.${figure}.Renders COMMAND ${renders})
    add_failing_check(figures.${figure}.Renders.FailsUnclosed
        EDIT ${committed} "</svg>" "" MESSAGE "svg" COMMAND ${renders})
endforeach()

set(readme ${PROJECT_SOURCE_DIR}/README.md)
set(step_table ${gdb_script} -ex "check-step-table \"${readme}\" \"$<TARGET_FILE:pass-by-value>\"")
add_test(NAME readme.StepTable COMMAND ${step_table})
# The table's last row, where the call has returned.
add_failing_check(readme.StepTable.FailsOnAWrongCell EDIT ${readme} "| 3 | 5 | |" "| 3 | 4 | |"
    MESSAGE "B.val is 4 in .*, 5 in the program" COMMAND ${step_table})
add_failing_check(readme.StepTable.FailsOnAnEmptyCell EDIT ${readme} "| 3 | 5 | |" "| 3 | | |"
    MESSAGE "B.val is empty in .*, 5 in the program" COMMAND ${step_table})

set(session ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/debugger_session.py
    ${PASS_BY_VALUE_GDB} ${readme} $<TARGET_FILE:pass-by-value>)
add_test(NAME readme.DebuggerSession COMMAND ${session})
add_failing_check(readme.DebuggerSession.FailsOnAnotherOutput
    EDIT ${readme} "= {val = 0}" "= {val = 1}"
    MESSAGE "shows '.* = {val = 1}', which gdb did not print" COMMAND ${session})
