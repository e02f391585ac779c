// A stand-in for pass-by-value with the fault that its first argument names planted, or none
// for "None". The process suite must pass the stand-in without a fault and fail it with each
// one: that shows each check of the suite and of its harness can fail.
#include <csignal>
#include <cstdio>
#include <string>

namespace {

bool writeLine(const char* line) {
    return std::fputs(line, stdout) >= 0 && std::fflush(stdout) == 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string fault = argc > 1 ? argv[1] : "";
    if (fault == "IgnoresSigpipe") {
        static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    }
    bool written = false;
    if (fault == "OneWriteForBoth") {
        written = writeLine("The final value of A is 3\nThe final value of B is 5\n");
    } else if (fault == "LosesLineB") {
        written = writeLine("The final value of A is 3\n");
    } else {
        written =
            writeLine("The final value of A is 3\n") && writeLine("The final value of B is 5\n");
    }
    if (!written) {
        if (fault == "DiagnosticInTwoWrites") {
            static_cast<void>(std::fputs("pass-by-value: could not write the report: ", stderr));
            std::perror(nullptr);
            return 1;
        }
        std::perror("pass-by-value: could not write the report");
        return fault == "SucceedsOnALostReport" ? 0 : 1;
    }
    if (fault == "WritesToStderr") {
        static_cast<void>(std::fputs("pass-by-value: done\n", stderr));
    }
    return fault == "FailsAfterTheReport" ? 1 : 0;
}
