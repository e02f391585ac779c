/* The floor for a start-up benchmark: a static C program that makes the two writes of
   the report and nothing else. */
#include <unistd.h>

int main(void) {
    static const char lineA[] = "The final value of A is 3\n";
    static const char lineB[] = "The final value of B is 5\n";
    return write(STDOUT_FILENO, lineA, sizeof lineA - 1) < 0 ||
           write(STDOUT_FILENO, lineB, sizeof lineB - 1) < 0;
}
