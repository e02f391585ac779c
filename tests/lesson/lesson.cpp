// main.cpp, compiled with its entry function renamed, as the lesson's tests see it.
#include "lesson.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

#define main passByValueMain
#include "main.cpp" // NOLINT(bugprone-suspicious-include): the program is one file
#undef main

namespace lesson {

// Asked at run time, not by static_assert, so that an edit of the lesson's signatures still
// builds and the tests name the rule it breaks.
bool valIsAnInt() { return std::is_same<decltype(Number::val), int>::value; }

bool isMadeFromAnIntImplicitly() { return std::is_convertible<int, Number>::value; }

template <typename Parameter> constexpr bool addToMeTakes() {
    return std::is_same<decltype(&Number::addToMe), void (Number::*)(Parameter)>::value;
}

const char* addToMeParameter() {
    struct Way {
        bool taken;
        const char* parameter;
    };
    const Way ways[] = {{addToMeTakes<Number>(), "Number"},
                        {addToMeTakes<Number&>(), "Number&"},
                        {addToMeTakes<const Number&>(), "const Number&"},
                        {addToMeTakes<Number&&>(), "Number&&"},
                        {addToMeTakes<const Number&&>(), "const Number&&"},
                        {addToMeTakes<Number*>(), "Number*"},
                        {addToMeTakes<const Number*>(), "const Number*"}};
    const Way* const taken =
        std::find_if(std::begin(ways), std::end(ways), [](const Way& way) { return way.taken; });
    return taken == std::end(ways) ? "" : taken->parameter;
}

// Whether receiver.addToMe(argument) builds for two Numbers: not where addToMe takes a pointer,
// which the test of its parameter names first.
template <typename N, typename = void> struct TakesANumber : std::false_type {};
template <typename N>
struct TakesANumber<N, std::void_t<decltype(std::declval<N&>().addToMe(std::declval<N&>()))>>
    : std::true_type {};

template <typename N> void callAddToMe(N& receiver, N& passed) {
    if constexpr (TakesANumber<N>::value) {
        receiver.addToMe(passed);
    }
}

Vals addToMe(Vals before, bool onItself) {
    Number receiver(before.receiver);
    Number argument(before.argument);
    Number& passed = onItself ? receiver : argument;
    callAddToMe(receiver, passed);
    return {receiver.val, passed.val};
}

int runMain() { return passByValueMain(); }

} // namespace lesson
