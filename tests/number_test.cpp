// The Number class, in process. main.cpp is the program's only source, so it is
// compiled here with its entry function renamed.
#include <climits>
#include <iostream>
#include <type_traits>

#include <gtest/gtest.h>

#define main passByValueMain
#include "main.cpp" // NOLINT(bugprone-suspicious-include): the program is one file
#undef main

namespace {

static_assert(std::is_convertible<int, Number>::value,
              "a Number is constructed implicitly from an int");
static_assert(std::is_same<decltype(&Number::addToMe), void (Number::*)(Number)>::value,
              "addToMe takes its Number by value");

struct Operands {
    int receiver;
    int argument;
};

void PrintTo(const Operands& operands, std::ostream* out) {
    *out << "receiver " << operands.receiver << ", argument " << operands.argument;
}

class ArgumentOfAddToMe : public testing::TestWithParam<Operands> {};

TEST_P(ArgumentOfAddToMe, KeepsItsValue) {
    Number receiver(GetParam().receiver);
    Number argument(GetParam().argument);

    receiver.addToMe(argument);

    EXPECT_EQ(argument.val, GetParam().argument);
}

INSTANTIATE_TEST_SUITE_P(Values, ArgumentOfAddToMe,
                         testing::Values(Operands{1, 2}, Operands{3, 2}, Operands{0, 0},
                                         Operands{-7, 7}, Operands{0, INT_MIN},
                                         Operands{0, INT_MAX}, Operands{-40, 12}));

class AddToMeOnItself : public testing::TestWithParam<int> {};

TEST_P(AddToMeOnItself, BehavesAsWithAnIndependentCopy) {
    Number self(GetParam());
    Number other(GetParam());
    const Number independentCopy = other;

    self.addToMe(self);
    other.addToMe(independentCopy);

    EXPECT_EQ(self.val, other.val);
}

INSTANTIATE_TEST_SUITE_P(Values, AddToMeOnItself, testing::Values(1, 2, 0, -7, 1000));

} // namespace
