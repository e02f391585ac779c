// The lesson's rules, tested in process: the class Number, then main, whose report is read
// from cout. main.cpp is compiled in lesson.cpp, which answers what the tests ask of it.
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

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

TEST(AddToMe, TakesItsArgumentByValue) {
    const bool takesItsNumberByValue = lesson::addToMeTakesItsNumberByValue();
    EXPECT_TRUE(takesItsNumberByValue)
        << "addToMe should take its Number by value: void addToMe(Number other)";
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

TEST(Main, ReportsAAsThreeAndBAsFiveAndSucceeds) {
    std::stringbuf report;
    testing::internal::CaptureStderr();

    const int status = mainWritingInto(&report);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "main should write nothing else";
    EXPECT_EQ(report.str(), "The final value of A is 3\nThe final value of B is 5\n")
        << "main should bring A to 3 and B to 5, and report them";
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
