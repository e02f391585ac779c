#include <iostream>

using namespace std;

class Number {
public:
    int val; // NOLINT(misc-non-private-member-variables-in-classes): the report reads it

    // Not explicit: a Number converts from an int as freely as an int would.
    // cppcheck-suppress noExplicitConstructor
    Number(int initialValue) : val(initialValue) {} // NOLINT(google-explicit-constructor)

    // `other` is a copy of the caller's argument, made when the call begins.
    void addToMe(Number other) {
        val += other.val;
        // Empties the copy only: the caller's argument keeps its value.
        other.val = 0; // cppcheck-suppress unreadVariable
    }
};

int main() {
    Number A(1); // NOLINT(readability-identifier-length): the names the lesson uses
    Number B(2); // NOLINT(readability-identifier-length): the names the lesson uses

    A.addToMe(B); // A becomes 3; the call worked on a copy, so B is still 2.
    B.addToMe(A); // B becomes 5; A is still 3.

    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // A lost report must not look like success (a full disk, a closed stdout).
    if (!cout) {
        cerr << "pass-by-value: could not write the report" << endl;
        return 1;
    }
    return 0;
}
