// The Number class and the entry function, in process. main.cpp is the program's only source,
// so it is compiled here with its entry function renamed.
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#define main passByValueMain
#include "main.cpp" // NOLINT(bugprone-suspicious-include): the program is one file
#undef main

namespace {

// Checked at run time, not by static_assert, so that an edit of the lesson's signatures still
// builds and the tests below show what it changes.
TEST(Signature, HoldsItsValueInAnInt) {
    EXPECT_TRUE((std::is_same<decltype(Number::val), int>::value)) << "Number::val is an int";
}

TEST(Signature, ConvertsAnIntToANumberImplicitly) {
    EXPECT_TRUE((std::is_convertible<int, Number>::value))
        << "a Number is constructed implicitly from an int";
}

TEST(Signature, PassesAddToMesNumberByValue) {
    EXPECT_TRUE((std::is_same<decltype(&Number::addToMe), void (Number::*)(Number)>::value))
        << "addToMe takes its Number by value";
}

// receiver.addToMe(argument), from the values before the call to those after it.
struct AddToMe {
    const char* name;
    int receiverBefore;
    int argumentBefore; // ignored on itself: the argument is the receiver
    int receiverAfter;
    int argumentAfter;
    bool onItself;
};

void PrintTo(const AddToMe& row, std::ostream* out) { *out << row.name; }
std::string nameOf(const testing::TestParamInfo<AddToMe>& info) { return info.param.name; }

// Sums stay within int: signed overflow is undefined, so no row exercises it.
class AddToMeCall : public testing::TestWithParam<AddToMe> {};

INSTANTIATE_TEST_SUITE_P(
    Operands, AddToMeCall,
    testing::Values(
        AddToMe{"Small", 1, 2, 3, 2, false}, AddToMe{"ZeroArgument", 5, 0, 5, 0, false},
        AddToMe{"ZeroReceiver", 0, 4, 4, 4, false}, AddToMe{"Negative", -7, 3, -4, 3, false},
        AddToMe{"UpToIntMax", INT_MAX - 2, 2, INT_MAX, 2, false},
        AddToMe{"DownToIntMin", INT_MIN + 5, -5, INT_MIN, -5, false},
        AddToMe{"IntMaxPlusIntMin", INT_MAX, INT_MIN, -1, INT_MIN, false},
        AddToMe{"LargeOpposites", -1000000000, 2000000000, 1000000000, 2000000000, false},
        // The parameter is a copy of the receiver taken before the call: the sum
        // doubles it, and emptying the copy leaves the receiver as it was.
        AddToMe{"OnItself", 7, 7, 14, 14, true},
        AddToMe{"OnItselfNegative", -600000000, -600000000, -1200000000, -1200000000, true}),
    nameOf);

TEST_P(AddToMeCall, ChangesOnlyTheReceiver) {
    const AddToMe& row = GetParam();
    Number receiver(row.receiverBefore);
    Number argument(row.argumentBefore);
    Number& passed = row.onItself ? receiver : argument;

    receiver.addToMe(passed);

    EXPECT_EQ(receiver.val, row.receiverAfter);
    EXPECT_EQ(passed.val, row.argumentAfter);
}

TEST(MainSequence, BringsAAndBToThreeAndFive) {
    Number A(1);
    Number B(2);

    A.addToMe(B);
    EXPECT_EQ(A.val, 3);
    EXPECT_EQ(B.val, 2);

    B.addToMe(A);
    EXPECT_EQ(B.val, 5);
    EXPECT_EQ(A.val, 3);
}

// Runs the entry function with cout writing into `into`, and restores cout afterwards.
int mainWritingInto(std::streambuf* into) {
    std::streambuf* const previous = std::cout.rdbuf(into);
    const int status = passByValueMain();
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

TEST(MainInProcess, WritesTheReportToAStreamThatTakesItAndSucceeds) {
    std::stringbuf report;
    testing::internal::CaptureStderr();

    const int status = mainWritingInto(&report);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(report.str(), "The final value of A is 3\nThe final value of B is 5\n");
    EXPECT_EQ(status, 0);
}

TEST(MainInProcess, NamesTheCauseOfAWriteThatFailsAndFails) {
    FullDisk full;
    testing::internal::CaptureStderr();

    const int status = mainWritingInto(&full);

    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("pass-by-value: could not write the report: ") + std::strerror(ENOSPC) +
                  "\n");
    EXPECT_EQ(status, 1);
}

} // namespace
