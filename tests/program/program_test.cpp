// The built program, run as a process: what it writes, where, and with what exit status.
// Usage: program_test [gtest flags] [--target-system=NAME] COMMAND...
// COMMAND is the program's path, after any launcher; NAME is the system the program is built
// for, as CMake names it, if it is Windows rather than this POSIX one.
#include <signal.h>

#include <algorithm>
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

constexpr char kTargetSystemFlag[] = "--target-system=";

bool forWindows = false;

// Windows' C runtime writes '\n' to a text stream as "\r\n".
std::string lineEnd() { return forWindows ? "\r\n" : "\n"; }
std::string lineA() { return "The final value of A is 3" + lineEnd(); }
std::string lineB() { return "The final value of B is 5" + lineEnd(); }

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
// usual minute; the program runs in milliseconds, even under valgrind or an emulator.
constexpr std::chrono::seconds kLimitWithoutInput{3};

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
    if (const std::string missing = unavailableHere(start); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    const Outcome outcome = run(start);

    EXPECT_EQ(outcome.out, lineA() + lineB());
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

TEST(Report, FlushesEachLineAsAWriteOfItsOwnALineFirst) {
    const Start start = withOutput(Output::Records);
    if (const std::string missing = unavailableHere(start); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    const Outcome outcome = run(start);

    EXPECT_EQ(outcome.outReads, (std::vector<std::string>{lineA(), lineB()}));
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

// --- A report that cannot be written in full ---------------------------------------------

struct LostReport {
    const char* name;
    Start start;
    int cause;           // the errno whose text ends the diagnostic, but for Windows' words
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
    start.fileSizeLimit = lineA().size();
    return start;
}

class UnwritableReport : public testing::TestWithParam<LostReport> {};

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableReport,
    testing::Values(LostReport{"StdoutClosed", withOutput(Output::Closed), EBADF, ""},
                    LostReport{"StdoutFull", withOutput(Output::Full), ENOSPC, ""},
                    LostReport{"ReaderGoneWithSigpipeIgnored", withReaderGoneAndSigpipeIgnored(),
                               EPIPE, ""},
                    LostReport{"CutAfterLineA", withFileLimitedToLineA(), EFBIG, lineA()}),
    ByName());

constexpr char kDiagnosticPrefix[] = "pass-by-value: could not write the report: ";

// Windows' C runtime names causes in words of its own, and its perror writes its line in
// several writes: all of stderr must be that one line, naming some cause.
void expectOneLineNamingACause(const std::string& err) {
    const std::string prefix = kDiagnosticPrefix;
    const std::string cause =
        err.rfind(prefix, 0) == 0
            ? err.substr(prefix.size(), err.find_first_of("\r\n") - prefix.size())
            : "";
    EXPECT_NE(cause, "");
    EXPECT_EQ(err, prefix + cause + lineEnd());
}

TEST_P(UnwritableReport, NamesTheCauseInOneWriteAndFails) {
    const LostReport& row = GetParam();
    if (const std::string missing = unavailableHere(row.start); !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    const Outcome outcome = run(row.start);

    EXPECT_EQ(outcome.out, row.written);
    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
    if (forWindows) {
        expectOneLineNamingACause(outcome.err);
        return;
    }
    const std::string diagnostic = kDiagnosticPrefix + std::string(std::strerror(row.cause)) + "\n";
    if (!recordSocketsWork()) {
        EXPECT_EQ(outcome.err, diagnostic);
        GTEST_SKIP() << "this system has no sockets that keep each write as a record "
                        "(SOCK_SEQPACKET), so the writes of the diagnostic cannot be counted";
    }
    EXPECT_EQ(outcome.errWrites, std::vector<std::string>{diagnostic});
}

TEST(UnwritableReport, FailsQuietlyWithStdoutAndStderrClosed) {
    if (forWindows) {
        GTEST_SKIP() << "wine puts descriptors of its own, such as its socket to wineserver, "
                        "where stdout and stderr are closed, so the program's writes can reach "
                        "them and wine ends it as it pleases";
    }

    Start start = withOutput(Output::Closed);
    start.errClosed = true;

    const Outcome outcome = run(start);

    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
}

TEST(UnwritableReport, EndsByBrokenPipeWhenTheReaderIsGone) {
    if (forWindows) {
        GTEST_SKIP() << "Windows has no signals: there the program fails, as "
                        "ReaderGoneWithSigpipeIgnored checks";
    }

    const Outcome outcome = run(withOutput(Output::ReaderGone));

    EXPECT_TRUE(killedBy(outcome, SIGPIPE)) << "wait status " << outcome.waitStatus;
    EXPECT_EQ(outcome.err, "");
}

} // namespace

int main(int argc, char** argv) {
    // Taken out before InitGoogleTest, which builds the tables of cases from the line end.
    std::vector<char*> args(argv, argv + argc + 1); // with the null pointer that ends them
    const auto end = args.end() - 1;
    const auto first = std::find_if(args.begin() + 1, end, [](const std::string& arg) {
        return arg.rfind("--gtest_", 0) != 0;
    });
    const std::string system = first == end ? "" : *first;
    if (system.rfind(kTargetSystemFlag, 0) == 0) {
        forWindows = system == std::string(kTargetSystemFlag) + "Windows";
        args.erase(first);
    }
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
