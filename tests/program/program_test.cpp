// The built program, run as a process: what it writes, where, and with what exit status.
// Usage: program_test [gtest flags] [--target-system=NAME] COMMAND...
// COMMAND is the program's path, after any launcher; NAME is the system the program is built
// for, as CMake names it, if it is Windows rather than this POSIX one. The tables are in
// report_test.cpp and lost_report_test.cpp.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "suite.hpp"

namespace suite {

bool forWindows = false;
bool underALauncher = false;

std::string lineEnd() { return forWindows ? "\r\n" : "\n"; }
std::string lineA() { return "The final value of A is 3" + lineEnd(); }
std::string lineB() { return "The final value of B is 5" + lineEnd(); }

Start withOutput(Output out) {
    Start start;
    start.out = out;
    return start;
}

} // namespace suite

namespace {

constexpr char kTargetSystemFlag[] = "--target-system=";

} // namespace

int main(int argc, char** argv) {
    // Read before InitGoogleTest, which builds the tables of cases from the line end and from
    // whether a launcher runs the program.
    std::vector<char*> args(argv, argv + argc + 1); // with the null pointer that ends them
    const auto end = args.end() - 1;
    const auto isGtestFlag = [](const char* arg) {
        return std::string(arg).rfind("--gtest_", 0) == 0;
    };
    const auto first = std::find_if_not(args.begin() + 1, end, isGtestFlag);
    const std::string system = first == end ? "" : *first;
    if (system.rfind(kTargetSystemFlag, 0) == 0) {
        suite::forWindows = system == std::string(kTargetSystemFlag) + "Windows";
        args.erase(first);
    }
    // The program's command, and whether a launcher comes first: the rest of the line.
    suite::underALauncher = std::count_if(args.begin() + 1, args.end() - 1,
                                          [&](const char* arg) { return !isGtestFlag(arg); }) > 1;
    int count = static_cast<int>(args.size()) - 1;
    testing::InitGoogleTest(&count, args.data());
    if (count < 2 && !testing::GTEST_FLAG(list_tests)) {
        std::cerr << "usage: " << argv[0] << " [gtest flags] [" << kTargetSystemFlag
                  << "NAME] COMMAND...\n";
        return 2;
    }
    setProgramCommand(std::vector<std::string>(args.begin() + 1, args.begin() + count));
    return RUN_ALL_TESTS();
}
