// The built program, run as a process: what it writes, where, and with what exit status.
// Usage: program_test [gtest flags] COMMAND...   (the program's path, after any launcher)
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"

namespace {

constexpr char kLineA[] = "The final value of A is 3\n";
constexpr char kLineB[] = "The final value of B is 5\n";

struct NamedStart {
    const char* name;
    Start start;
};

void PrintTo(const NamedStart& row, std::ostream* out) { *out << row.name; }

// Names each case of a table after its `name`.
struct ByName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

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
// usual minute, yet far more than the slowest launcher needs to run it.
constexpr std::chrono::seconds kLimitWithoutInput{20};

Start withInputThatNeverComes(Input input) {
    Start start = withInput(input);
    start.timeLimit = kLimitWithoutInput;
    return start;
}

Start withEnvironment(Environment environment) {
    Start start;
    start.environment = environment;
    return start;
}

Start withOutput(Output out) {
    Start start;
    start.out = out;
    return start;
}

// --- Whatever the start, the same report and success -------------------------------------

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
    ByName());

TEST_P(StartedAnyWay, WritesExactlyTheReportAndSucceeds) {
    const Start& start = GetParam().start;
    if (start.environment == Environment::GermanLocale && germanLocaleDirectory().empty()) {
        GTEST_SKIP() << "localedef cannot compile de_DE.UTF-8 here: its sources are missing "
                        "(on Debian, install the package locales)";
    }

    const Outcome outcome = run(start);

    EXPECT_EQ(outcome.out, std::string(kLineA) + kLineB);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

TEST(Report, FlushesEachLineAsAWriteOfItsOwnALineFirst) {
    const Outcome outcome = run(withOutput(Output::Records));

    EXPECT_EQ(outcome.outReads, (std::vector<std::string>{kLineA, kLineB}));
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

// --- A report that cannot be written in full ---------------------------------------------

struct LostReport {
    const char* name;
    Start start;
    int cause;           // the errno whose text the diagnostic must end with
    std::string written; // what reached the output
};

void PrintTo(const LostReport& row, std::ostream* out) { *out << row.name; }

Start withReaderGoneAndSigpipeIgnored() {
    Start start = withOutput(Output::ReaderGone);
    start.sigpipeIgnored = true;
    return start;
}

Start withFileLimitedToLineA() {
    Start start = withOutput(Output::SizeLimitedFile);
    start.fileSizeLimit = sizeof kLineA - 1;
    return start;
}

class UnwritableReport : public testing::TestWithParam<LostReport> {};

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableReport,
    testing::Values(LostReport{"StdoutClosed", withOutput(Output::Closed), EBADF, ""},
                    LostReport{"StdoutFull", withOutput(Output::Full), ENOSPC, ""},
                    LostReport{"ReaderGoneWithSigpipeIgnored", withReaderGoneAndSigpipeIgnored(),
                               EPIPE, ""},
                    LostReport{"CutAfterLineA", withFileLimitedToLineA(), EFBIG, kLineA}),
    ByName());

TEST_P(UnwritableReport, NamesTheCauseInOneWriteAndFails) {
    const LostReport& row = GetParam();

    const Outcome outcome = run(row.start);

    const std::string diagnostic = std::string("pass-by-value: could not write the report: ") +
                                   std::strerror(row.cause) + "\n";
    EXPECT_EQ(outcome.errWrites, std::vector<std::string>{diagnostic});
    EXPECT_EQ(outcome.out, row.written);
    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
}

TEST(UnwritableReport, FailsQuietlyWithStdoutAndStderrClosed) {
    Start start = withOutput(Output::Closed);
    start.errClosed = true;

    const Outcome outcome = run(start);

    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
}

TEST(UnwritableReport, EndsByBrokenPipeWhenTheReaderIsGone) {
    const Outcome outcome = run(withOutput(Output::ReaderGone));

    EXPECT_TRUE(killedBy(outcome, SIGPIPE)) << "wait status " << outcome.waitStatus;
    EXPECT_EQ(outcome.err, "");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2 && !testing::GTEST_FLAG(list_tests)) {
        std::cerr << "usage: " << argv[0] << " [gtest flags] COMMAND...\n";
        return 2;
    }
    setProgramCommand(std::vector<std::string>(argv + 1, argv + argc));
    return RUN_ALL_TESTS();
}
