// A program with the memory fault its first argument names, which the sanitizers or valgrind
// must report: a check that cannot catch these would pass a faulty program unseen.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// volatile, so that the compiler cannot see the values and fold the faults away.
volatile int largest = 2147483647;
volatile int unset;

int overflows() { return largest + 1; } // undefined behaviour: signed overflow

int readsPastTheEnd() {
    int* const values = new int[2]();
    const volatile int index = 2;
    const int read = values[index];
    delete[] values;
    return read;
}

int leaks() {
    int* const lost = new int(7);
    return *lost > 0 ? 0 : 1;
}

int branchesOnAnUnsetValue() {
    int* const values = new int[1];
    const int result = values[0] > 0 ? 1 : 0; // never set
    delete[] values;
    return result + unset * 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string fault = argc > 1 ? argv[1] : "";
    int result = 0;
    if (fault == "SignedOverflow") {
        result = overflows();
    } else if (fault == "ReadPastTheEnd") {
        result = readsPastTheEnd();
    } else if (fault == "Leak") {
        result = leaks();
    } else if (fault == "UnsetValue") {
        result = branchesOnAnUnsetValue();
    } else {
        std::fputs("usage: planted_memory_fault SignedOverflow|ReadPastTheEnd|Leak|UnsetValue\n",
                   stderr);
        return 2;
    }
    std::printf("%d\n", result);
    return 0;
}
