// SPDX-License-Identifier: MIT-0
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

using namespace std;

class Number {
public:
    int val;

    // Not explicit: a Number converts from an int as freely as an int would.
    Number(int initialValue) : val(initialValue) {}

    // `other` is a copy of the caller's argument, made when the call begins.
    void addToMe(Number other) {
        val += other.val;
        // Empties the copy only: the caller's argument keeps its value.
        other.val = 0;
    }
};

int main() {
    Number A(1);
    Number B(2);

    A.addToMe(B); // A becomes 3; the call worked on a copy, so B is still 2.
    B.addToMe(A); // B becomes 5; A is still 3.

    errno = 0; // drops what start-up left, so that a cause found below is the report's
    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // A lost report must not look like success (a full disk, a closed stdout).
    if (!cout) {
        const int cause = errno; // read it first: later library calls may change it
        string diagnostic = "pass-by-value: could not write the report";
        if (cause != 0) {
            diagnostic += ": ";
            diagnostic += strerror(cause);
        }
        cerr << diagnostic + '\n'; // one write: cerr is unbuffered
        return 1;
    }
    return 0;
}
