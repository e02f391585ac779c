// SPDX-License-Identifier: MIT-0
#include <cerrno>
#include <cstdio>
#include <iostream>

using namespace std;

class Number {
public:
    int val;

    // Not explicit, so an int converts to a Number wherever one is expected: A.addToMe(10)
    // builds a temporary Number from 10.
    Number(int initialValue) : val(initialValue) {}

    // `other` is a copy of the caller's argument, made by Number's implicit copy constructor
    // when the call begins.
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

    errno = 0; // so that a cause found below is the report's, not one left from start-up
    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // A lost report must not look like success (a full disk, a closed stdout).
    if (!cout.flush()) {
        if (errno == 0) {
            errno = EIO; // the stream failed without naming a cause
        }
        perror("pass-by-value: could not write the report");
        return 1;
    }
    return 0;
}
