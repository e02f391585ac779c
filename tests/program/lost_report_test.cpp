// A report that cannot be written in full: the program names the cause, in one write, and
// fails; or the signal that a shell's default leaves on ends it.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "suite.hpp"

using suite::forWindows;
using suite::lineA;
using suite::lineEnd;
using suite::withOutput;

namespace {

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
    suite::ByName());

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

    EXPECT_EQ(outcome.out, row.written)
        << "the output should hold the part of the report it could take";
    EXPECT_TRUE(exitedWith(outcome, 1))
        << "the program should exit with status 1 when its report is lost; wait status "
        << outcome.waitStatus;
    if (forWindows) {
        expectOneLineNamingACause(outcome.err);
        return;
    }
    const std::string diagnostic = kDiagnosticPrefix + std::string(std::strerror(row.cause)) + "\n";
    if (!recordSocketsWork()) {
        EXPECT_EQ(outcome.err, diagnostic) << "the program should name the cause on stderr";
        GTEST_SKIP() << "this system has no sockets that keep each write as a record "
                        "(SOCK_SEQPACKET), so the writes of the diagnostic cannot be counted";
    }
    EXPECT_EQ(outcome.errWrites, std::vector<std::string>{diagnostic})
        << "the program should name the cause on stderr, in one write";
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
