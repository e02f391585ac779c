// The lesson's rules, tested in process: the class Number, then main, whose report is read
// from cout. main.cpp is compiled in lesson.cpp, which answers what the tests ask of it.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lesson.hpp"

namespace {

// The shape of the class.
TEST(Number, HoldsItsValueInAnInt) {
    const bool valIsAnInt = lesson::valIsAnInt();
    EXPECT_TRUE(valIsAnInt) << "Number should hold its value in an int: int val;";
}

TEST(Number, IsMadeFromAnIntImplicitly) {
    const bool madeFromAnInt = lesson::isMadeFromAnIntImplicitly();
    EXPECT_TRUE(madeFromAnInt)
        << "an int should convert to a Number without a cast: Number(int initialValue), "
           "not explicit";
}

// How addToMe takes its argument, given its parameter's type, where it is not by value.
std::string howAddToMeTakes(const std::string& parameter) {
    if (parameter == "Number&") {
        return "addToMe takes its Number by reference (Number&): its parameter is another name "
               "for the Number passed, not a copy of it";
    }
    if (parameter == "const Number&") {
        return "addToMe takes its Number by reference to const (const Number&): its parameter "
               "names the Number passed, read-only, and is not a copy of it";
    }
    if (parameter == "Number&&" || parameter == "const Number&&") {
        return "addToMe takes its Number by rvalue reference (" + parameter +
               "): its parameter names the Number passed, and is not a copy of it";
    }
    if (parameter == "Number*" || parameter == "const Number*") {
        return "addToMe takes a pointer to a Number (" + parameter +
               "): the pointer is copied, but the copy points at the Number passed, not at a "
               "copy of it";
    }
    return "addToMe does not take one Number by value";
}

TEST(AddToMe, TakesItsArgumentByValue) {
    const std::string parameter = lesson::addToMeParameter();
    if (parameter != "Number") {
        ADD_FAILURE() << howAddToMeTakes(parameter)
                      << ".\naddToMe should take its Number by value: void addToMe(Number other), "
                         "so that each call gets a copy of its own";
    }
}

// receiver.addToMe(argument), from the values before the call to those after it.
struct AddToMeCall {
    const char* name;
    int receiverBefore;
    int argumentBefore; // ignored on itself: the argument is the receiver
    int receiverAfter;
    int argumentAfter;
    bool onItself;
};

void PrintTo(const AddToMeCall& row, std::ostream* out) { *out << row.name; }
std::string nameOf(const testing::TestParamInfo<AddToMeCall>& info) { return info.param.name; }

// Sums stay within int: signed overflow is undefined, so no row exercises it.
class AddToMeCalls : public testing::TestWithParam<AddToMeCall> {};

INSTANTIATE_TEST_SUITE_P(
    Operands, AddToMeCalls,
    testing::Values(
        AddToMeCall{"Small", 1, 2, 3, 2, false}, AddToMeCall{"ZeroArgument", 5, 0, 5, 0, false},
        AddToMeCall{"ZeroReceiver", 0, 4, 4, 4, false},
        AddToMeCall{"Negative", -7, 3, -4, 3, false},
        AddToMeCall{"UpToIntMax", INT_MAX - 2, 2, INT_MAX, 2, false},
        AddToMeCall{"DownToIntMin", INT_MIN + 5, -5, INT_MIN, -5, false},
        AddToMeCall{"IntMaxPlusIntMin", INT_MAX, INT_MIN, -1, INT_MIN, false},
        AddToMeCall{"LargeOpposites", -1000000000, 2000000000, 1000000000, 2000000000, false},
        // The parameter is a copy of the receiver taken before the call: the sum doubles it,
        // and emptying the copy leaves the receiver as it was.
        AddToMeCall{"OnItself", 7, 7, 14, 14, true},
        AddToMeCall{"OnItselfNegative", -600000000, -600000000, -1200000000, -1200000000, true}),
    nameOf);

TEST_P(AddToMeCalls, AddsTheArgumentAndLeavesItAsItWas) {
    const AddToMeCall& row = GetParam();

    const lesson::Vals after =
        lesson::addToMe({row.receiverBefore, row.argumentBefore}, row.onItself);

    EXPECT_EQ(after.receiver, row.receiverAfter) << "addToMe should add its argument's val to val";
    EXPECT_EQ(after.argument, row.argumentAfter)
        << "the argument should keep its val: addToMe sets its own copy to 0";
}

// Runs the entry function with cout writing into `into`, and restores cout afterwards.
int mainWritingInto(std::streambuf* into) {
    std::streambuf* const previous = std::cout.rdbuf(into);
    const int status = lesson::runMain();
    std::cout.rdbuf(previous);
    std::cout.clear();
    return status;
}

// Fails every write as a full disk does, naming its cause in errno.
class FullDisk : public std::streambuf {
protected:
    int_type overflow(int_type /*character*/) override {
        errno = ENOSPC;
        return traits_type::eof();
    }
};

constexpr char kLineA[] = "The final value of A is ";
constexpr char kLineB[] = "The final value of B is ";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

std::string quoted(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += "\n  \"" + line + "\"";
    }
    return all.empty() ? " nothing" : all;
}

std::string extraLines(std::size_t lines) {
    return std::to_string(lines) + (lines == 1 ? " extra line" : " extra lines");
}

// What PRINTED, main's standard output, has other than the report of the lesson's main, in
// the learner's words; empty if it is that report.
std::string howTheReportDiffers(const std::string& printed) {
    const std::vector<std::string> lines = linesOf(printed);
    const auto lineA = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return startsWith(line, kLineA);
    });
    const bool reportFound = lineA != lines.end() && lineA + 1 != lines.end() &&
                             startsWith(*(lineA + 1), kLineB) && printed.back() == '\n';
    if (!reportFound) {
        return "main should print its report, a line for A and then a line for B, each with "
               "its line end:\n  \"The final value of A is 3\"\n  \"The final value of B is 5\"\n"
               "but it printed" +
               quoted(lines) + (printed.empty() || printed.back() == '\n' ? "" : " (unended)");
    }
    std::string differences;
    const auto lineB = lineA + 1;
    const std::size_t before = static_cast<std::size_t>(lineA - lines.begin());
    const std::size_t after = static_cast<std::size_t>(lines.end() - lineB - 1);
    if (before + after != 0) {
        differences += "main printed ";
        if (before != 0) {
            differences += extraLines(before) + " before its report, the first \"" + lines.front() +
                           "\"" + (after != 0 ? ", and " : "");
        }
        if (after != 0) {
            differences +=
                extraLines(after) + " after its report, the first \"" + *(lineB + 1) + "\"";
        }
        differences += "; it should print its report alone.\n";
    }
    const std::string valA = lineA->substr(sizeof kLineA - 1);
    const std::string valB = lineB->substr(sizeof kLineB - 1);
    if (valA != "3" || valB != "5") {
        differences += "main reports that ";
        if (valA != "3") {
            differences += "A ended with val " + valA + ", not 3" + (valB != "5" ? ", and " : "");
        }
        if (valB != "5") {
            differences += "B ended with val " + valB + ", not 5";
        }
        differences += ".\nThe lesson's main brings A from 1 to 3 and B from 2 to 5, each call "
                       "adding the val of a copy.\n";
    }
    return differences;
}

TEST(Main, ReportsAAsThreeAndBAsFiveAndSucceeds) {
    std::stringbuf report;
    testing::internal::CaptureStderr();

    const int status = mainWritingInto(&report);

    const std::string errors = testing::internal::GetCapturedStderr();
    if (const std::string differences = howTheReportDiffers(report.str()); !differences.empty()) {
        ADD_FAILURE() << differences;
    }
    EXPECT_EQ(errors, "") << "main should write nothing on stderr";
    EXPECT_EQ(status, 0) << "main should return 0 once the report is written";
}

TEST(Main, NamesTheCauseOfAFailedWriteAndFails) {
    FullDisk full;
    testing::internal::CaptureStderr();

    const int status = mainWritingInto(&full);

    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("pass-by-value: could not write the report: ") + std::strerror(ENOSPC) +
                  "\n")
        << "main should say on stderr why the report could not be written";
    EXPECT_EQ(status, 1) << "main should return 1 when the report could not be written";
}

} // namespace
