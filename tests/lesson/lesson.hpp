// What the lesson's rules ask of main.cpp, answered by lesson.cpp, the one file that includes
// it: an edit of main.cpp then rebuilds that file alone, not the tests.
#pragma once

namespace lesson {

bool valIsAnInt();
bool isMadeFromAnIntImplicitly();
// How addToMe takes its Number, as it is declared: "Number" by value, "Number&",
// "const Number&", "Number&&", "const Number&&", or a pointer, "Number*" or "const Number*";
// empty if none of these.
const char* addToMeParameter();

struct Vals {
    int receiver;
    int argument;
};

// receiver.addToMe(argument) on two Numbers holding BEFORE's vals, or, ON_ITSELF, the
// receiver's addToMe on itself; the vals after the call.
Vals addToMe(Vals before, bool onItself);

// main.cpp's main.
int runMain();

} // namespace lesson
