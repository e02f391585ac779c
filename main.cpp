// SPDX-License-Identifier: MIT-0
// A lesson in passing by value: how addToMe takes its argument decides whether a call can
// change the caller's object.
#include <cstdio>   // perror
#include <iostream> // cout
#include <ostream>  // endl; C++98 declares it only here

using namespace std;

class Number {
public:
    int val;

    // Makes a Number holding initialValue.
    Number(int initialValue) : val(initialValue) {}

    // Taken by value: each call makes `other`, a Number of its own, from the caller's argument.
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

    // endl ends each line and sends it out at once.
    cout << "The final value of A is " << A.val << endl;
    cout << "The final value of B is " << B.val << endl;

    // Checks that the report was written (a full disk, say, makes cout fail), and says why, as
    // the system reports it.
    if (!cout.flush()) {
        perror("pass-by-value: could not write the report");
        return 1;
    }
    return 0;
}
