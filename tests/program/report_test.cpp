// Whatever the start, the program writes exactly the report, a line a write, and succeeds.
#include <stdlib.h> // getloadavg

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "suite.hpp"

using suite::lineA;
using suite::lineB;

namespace {

struct NamedStart {
    const char* name;
    Start start;
};

void PrintTo(const NamedStart& row, std::ostream* out) { *out << row.name; }

Start withArguments(std::vector<std::string> arguments) {
    Start start;
    start.arguments = std::move(arguments);
    return start;
}

Start withInput(Input input) {
    Start start;
    start.input = input;
    return start;
}

// A program that waited for input that never comes would never end, so it is not given the
// usual minute, but seconds (data/limits.json says how many): it runs in milliseconds alone,
// and a launcher's start takes longer. A loaded machine starts it later, so the seconds grow
// with the load per core, as the system averages it over the last minute.
Start withInputThatNeverComes(Input input) {
    Start start = withInput(input);
    const double seconds = suite::underALauncher ? PROGRAM_TEST_INPUT_WAIT_SECONDS_UNDER_A_LAUNCHER
                                                 : PROGRAM_TEST_INPUT_WAIT_SECONDS;
    const double cores = std::max(1U, std::thread::hardware_concurrency());
    double load = 0;
    const double perCore = getloadavg(&load, 1) == 1 ? load / cores : 0;
    start.timeLimit = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::duration<double>(std::ceil(seconds * std::max(1.0, perCore))));
    return start;
}

Start withEnvironment(Environment environment) {
    Start start;
    start.environment = environment;
    return start;
}

class StartedAnyWay : public testing::TestWithParam<NamedStart> {};

INSTANTIATE_TEST_SUITE_P(
    Conditions, StartedAnyWay,
    testing::Values(NamedStart{"NoArguments", Start{}},
                    NamedStart{"SeveralArguments", withArguments({"--help", "-v", "B", "", "x y"})},
                    NamedStart{"DataOnStdin", withInput(Input::Data)},
                    NamedStart{"StdinClosed", withInput(Input::Closed)},
                    NamedStart{"StdinOpenPipe", withInputThatNeverComes(Input::OpenPipe)},
                    NamedStart{"StdinTerminal", withInputThatNeverComes(Input::Terminal)},
                    NamedStart{"EmptyEnvironment", withEnvironment(Environment::Empty)},
                    NamedStart{"GermanLocale", withEnvironment(Environment::GermanLocale)},
                    NamedStart{"UnknownLocale", withEnvironment(Environment::UnknownLocale)}),
    suite::ByName());

TEST_P(StartedAnyWay, WritesExactlyTheReportAndSucceeds) {
    const Start& start = GetParam().start;
    if (const std::string missing = unavailableHere(start); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    const Outcome outcome = run(start);

    EXPECT_EQ(outcome.out, lineA() + lineB()) << "the program should write its report alone";
    EXPECT_EQ(outcome.err, "") << "the program should write nothing on stderr";
    EXPECT_TRUE(exitedWith(outcome, 0))
        << "the program should exit with status 0; wait status " << outcome.waitStatus;
}

TEST(Report, FlushesEachLineAsAWriteOfItsOwnALineFirst) {
    const Start start = suite::withOutput(Output::Records);
    if (const std::string missing = unavailableHere(start); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    const Outcome outcome = run(start);

    EXPECT_EQ(outcome.outReads, (std::vector<std::string>{lineA(), lineB()}))
        << "each line of the report should reach the output in a write of its own, as endl "
           "flushes it; it came in "
        << outcome.outReads.size() << (outcome.outReads.size() == 1 ? " write" : " writes");
    EXPECT_EQ(outcome.err, "") << "the program should write nothing on stderr";
    EXPECT_TRUE(exitedWith(outcome, 0))
        << "the program should exit with status 0; wait status " << outcome.waitStatus;
}

} // namespace
