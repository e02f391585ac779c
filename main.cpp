// SPDX-License-Identifier: MIT-0
#include <cstdio>
#include <iostream>

using namespace std;

class Number {
public:
    int val;

    // Not explicit, so the compiler may also use it to convert an int to a Number implicitly,
    // as in the call A.addToMe(10).
    Number(int initialValue) : val(initialValue) {}

    // `other` is a Number of its own, made from the caller's argument before the body runs;
    // from a Number such as B, by the copy constructor that the compiler provides.
    void addToMe(Number other) {
        val += other.val;
        // Sets the copy to 0: the caller's argument keeps its value.
        other.val = 0;
    }
};

int main() {
    Number A(1);
    Number B(2);

    A.addToMe(B); // A becomes 3; the call worked on a copy, so B is still 2.
    B.addToMe(A); // B becomes 5; A is still 3.

    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // If the report could not be written (stdout closed, a full disk), say why and fail.
    if (!cout.flush()) {
        perror("pass-by-value: could not write the report");
        return 1;
    }
    return 0;
}
