# The mutation check: faults planted in main.cpp, each of which the process suite must
# catch. A mutant is main.cpp with some of its text replaced, made at configure time; the
# suite runs against it, whole or the rows that must catch it, in tests that pass only if
# the suite fails.
include_guard(GLOBAL)
include(EditedMain)

# add_mutant(NAME FROM TO [FROM TO]...): the program mutant-NAME, main.cpp with each FROM
# replaced by its TO, and the test that the suite fails against it.
function(add_mutant name)
    # Read this way, the FROMs and TOs keep their semicolons when passed on.
    cmake_parse_arguments(PARSE_ARGV 1 replaced "" "" "")
    add_edited_main(mutant-${name} ${replaced_UNPARSED_ARGUMENTS})
    add_test(NAME mutant.${name} COMMAND program_test $<TARGET_FILE:mutant-${name}>)
    set_tests_properties(mutant.${name} PROPERTIES WILL_FAIL TRUE)
endfunction()

add_mutant(ReferenceParameter "void addToMe(Number other)" "void addToMe(Number& other)")
add_mutant(WrongSum "val += other.val" "val -= other.val")
add_mutant(OneFlushAtExit "A.val << endl" "A.val << '\\n'" "B.val << endl" "B.val << '\\n'")
add_mutant(CheckMissesLineB
    "    cout << \"The final value of B is \""
    "    const bool lineAWritten = !cout.fail();\n    cout << \"The final value of B is \""
    "if (!cout.flush())" "if (!lineAWritten)")
add_mutant(NoCause "perror(\"pass-by-value: could not write the report\")"
    "fputs(\"pass-by-value: could not write the report\\n\", stderr)")
add_mutant(DiagnosticInTwoWrites "perror(\"pass-by-value: could not write the report\")"
    "fputs(\"pass-by-value: could not write the report: \", stderr); perror(0)")

# A teacher's edit of endl to '\n' leaves both lines to one flush, which the check makes
# before it looks, so a lost report still fails.
add_test(NAME mutant.OneFlushAtExit.StillFailsOnALostReport
    COMMAND program_test --gtest_filter=*UnwritableReport.* $<TARGET_FILE:mutant-OneFlushAtExit>)

# A program that reads its input before the report never ends when nobody writes to it.
# Only the rows whose input never comes can catch that, and each must do so on its own.
add_edited_main(mutant-WaitsForInput
    "    cout << \"The final value of A is \"" "    cin.get();\n    cout << \"The final value of A is \"")
foreach(row StdinOpenPipe StdinTerminal)
    add_test(NAME mutant.WaitsForInput.${row}
        COMMAND program_test --gtest_filter=*/${row} $<TARGET_FILE:mutant-WaitsForInput>)
    set_tests_properties(mutant.WaitsForInput.${row} PROPERTIES WILL_FAIL TRUE)
endforeach()

# The README's copy constructor that prints writes before the report does, so a lost report
# fails there first: the diagnostic must still name that write's cause.
add_edited_main(copy-constructor-that-prints
    "    Number(int initialValue) : val(initialValue) {}"
    "    Number(int initialValue) : val(initialValue) {}\n    Number(const Number& original) : val(original.val) {\n        cout << \"copied a Number holding \" << val << endl;\n    }")
add_test(NAME mutant.CopyConstructorThatPrints.NamesTheCauseOfALostReport
    COMMAND program_test "--gtest_filter=*UnwritableReport.*/Stdout*:*/ReaderGone*"
            $<TARGET_FILE:copy-constructor-that-prints>)
