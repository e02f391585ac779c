// SPDX-License-Identifier: MIT-0
#include <cstdio>
#include <iostream>
#include <ostream> // endl and operator<<: <iostream> includes it only from C++11 on

using namespace std;

class Number {
public:
    int val;

    // Not explicit: a constructor callable with one argument also converts, so an int may
    // stand where a Number is expected.
    Number(int initialValue) : val(initialValue) {}

    // Taken by value: each call initialises `other`, a Number of its own, from the caller's
    // argument; from a Number such as B, by the copy constructor that the compiler declares.
    void addToMe(Number other) {
        val += other.val;
        // Changes the copy only, not the caller's argument.
        other.val = 0;
    }
};

int main() {
    Number A(1);
    Number B(2);

    A.addToMe(B); // A becomes 3; B is still 2.
    B.addToMe(A); // B becomes 5; A is still 3.

    // endl ends each line and flushes it, so each line is handed to the system when complete.
    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // A stream that failed once stays failed, so this also catches a failed write above
    // (stdout closed, a full disk). perror adds the reason that the system gives.
    if (!cout.flush()) {
        perror("pass-by-value: could not write the report");
        return 1;
    }
    return 0;
}
