// The built program, run as a process: what it writes, where, and with what exit status.
// Usage: program_test [gtest flags] COMMAND...   (the program's path, after any launcher)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

const char kLineA[] = "The final value of A is 3\n";
const char kLineB[] = "The final value of B is 5\n";

std::vector<std::string> programCommand;

constexpr size_t kReadSize = 4096; // more than a record the program writes

void check(bool succeeded, const char* what) {
    if (!succeeded) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

class Fd {
public:
    explicit Fd(int descriptor = -1) : fd_(descriptor) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

struct Channel {
    Fd parentEnd;
    Fd childEnd;
};

Channel makePipe(bool parentWrites) {
    int fds[2];
    check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    if (parentWrites) {
        return {std::move(writeEnd), std::move(readEnd)};
    }
    return {std::move(readEnd), std::move(writeEnd)};
}

// Unlike a pipe, a SOCK_SEQPACKET socket keeps each write as a record of its own.
Channel makeRecordSocket() {
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    return {Fd(fds[0]), Fd(fds[1])};
}

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

enum class Input { Empty, Data, Closed };
enum class Output { Pipe, Records, Closed, Full, ReaderGone };

struct Start {
    std::vector<std::string> arguments;
    std::vector<std::string> environment = inheritedEnvironment();
    Input input = Input::Empty;
    Output out = Output::Pipe;
    bool errClosed = false;
};

std::string joined(const std::vector<std::string>& chunks) {
    std::string whole;
    for (const std::string& chunk : chunks) {
        whole += chunk;
    }
    return whole;
}

struct Outcome {
    std::vector<std::string> outReads; // one entry per read: a record each on a record socket
    std::string out;                   // all of it
    std::string err;
    int waitStatus = 0;
};

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(),
                   [](std::string& string) { return string.data(); });
    return pointers;
}

// Reads both streams until the child closes them; polling keeps a full stderr from
// blocking a child while stdout is being read.
void collect(Fd& out, Fd& err, Outcome& outcome) {
    Fd* streams[] = {&out, &err};
    std::vector<std::string> errReads;
    std::vector<std::string>* reads[] = {&outcome.outReads, &errReads};
    while (out.get() >= 0 || err.get() >= 0) {
        pollfd fds[] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        for (size_t i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[kReadSize];
            const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                reads[i]->emplace_back(buffer, static_cast<size_t>(count));
            } else {
                check(count == 0 || errno == EINTR, "read");
                if (count == 0) {
                    streams[i]->reset();
                }
            }
        }
    }
    outcome.out = joined(outcome.outReads);
    outcome.err = joined(errReads);
}

Outcome run(Start start) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Channel input;
    Channel out;
    Channel err;

    switch (start.input) {
    case Input::Empty:
    case Input::Data:
        input = makePipe(true);
        // Written before the start, so the program may exit at once without breaking this pipe.
        if (start.input == Input::Data) {
            const std::string data = "some input the program must not read\n";
            check(write(input.parentEnd.get(), data.data(), data.size()) ==
                      static_cast<ssize_t>(data.size()),
                  "write");
        }
        input.parentEnd.reset();
        posix_spawn_file_actions_adddup2(&actions, input.childEnd.get(), STDIN_FILENO);
        break;
    case Input::Closed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    }

    switch (start.out) {
    case Output::Pipe:
    case Output::ReaderGone:
        out = makePipe(false);
        break;
    case Output::Records:
        out = makeRecordSocket();
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    case Output::Full:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    }
    if (out.childEnd.get() >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out.childEnd.get(), STDOUT_FILENO);
    }
    if (start.out == Output::ReaderGone) {
        out.parentEnd.reset();
    }

    if (start.errClosed) {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
        err = makePipe(false);
        posix_spawn_file_actions_adddup2(&actions, err.childEnd.get(), STDERR_FILENO);
    }

    // Start the program as a shell would: default signal handling, nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv = programCommand;
    argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(start.environment);

    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, argvPointers[0], &actions, &attributes,
                                        argvPointers.data(), envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), "posix_spawnp");
    }
    input.childEnd.reset();
    out.childEnd.reset();
    err.childEnd.reset();

    Outcome outcome;
    collect(out.parentEnd, err.parentEnd, outcome);
    check(waitpid(pid, &outcome.waitStatus, 0) == pid, "waitpid");
    return outcome;
}

bool exitedWith(const Outcome& outcome, int status) {
    return WIFEXITED(outcome.waitStatus) && WEXITSTATUS(outcome.waitStatus) == status;
}

// Names each case of a table after its `name`.
struct ByName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// The members are read through GetParam(), where cppcheck does not see them.
struct NamedStart {
    const char* name; // cppcheck-suppress unusedStructMember
    Start start;      // cppcheck-suppress unusedStructMember
};

class StartedAnyWay : public testing::TestWithParam<NamedStart> {};

TEST_P(StartedAnyWay, WritesExactlyTheReportAndSucceeds) {
    const Outcome outcome = run(GetParam().start);

    EXPECT_EQ(outcome.out, std::string(kLineA) + kLineB);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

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

Start withOutput(Output out) {
    Start start;
    start.out = out;
    return start;
}

Start withEnvironment(std::vector<std::string> environment) {
    Start start;
    start.environment = std::move(environment);
    return start;
}

std::vector<std::string> inheritedPlus(std::vector<std::string> extra) {
    std::vector<std::string> environment = inheritedEnvironment();
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, StartedAnyWay,
    testing::Values(NamedStart{"NoArguments", Start{}},
                    NamedStart{"SeveralArguments", withArguments({"--help", "-v", "B", "", "x y"})},
                    NamedStart{"DataOnStdin", withInput(Input::Data)},
                    NamedStart{"StdinClosed", withInput(Input::Closed)},
                    NamedStart{"EmptyEnvironment", withEnvironment({})},
                    NamedStart{"GermanLocale", withEnvironment(inheritedPlus(
                                                   {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}))}),
    ByName());

TEST(Report, FlushesEachLineAsAWriteOfItsOwnALineFirst) {
    const Outcome outcome = run(withOutput(Output::Records));

    EXPECT_EQ(outcome.outReads, (std::vector<std::string>{kLineA, kLineB}));
    EXPECT_TRUE(exitedWith(outcome, 0)) << "wait status " << outcome.waitStatus;
}

class UnwritableReport : public testing::TestWithParam<NamedStart> {};

TEST_P(UnwritableReport, SaysSoInOneLineAndFails) {
    const Outcome outcome = run(GetParam().start);

    const std::string& err = outcome.err;
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableReport,
                         testing::Values(NamedStart{"StdoutClosed", withOutput(Output::Closed)},
                                         NamedStart{"StdoutFull", withOutput(Output::Full)}),
                         ByName());

TEST(UnwritableReport, FailsQuietlyWithStdoutAndStderrClosed) {
    Start start = withOutput(Output::Closed);
    start.errClosed = true;

    const Outcome outcome = run(start);

    EXPECT_TRUE(exitedWith(outcome, 1)) << "wait status " << outcome.waitStatus;
}

TEST(UnwritableReport, EndsByBrokenPipeWhenTheReaderIsGone) {
    const Outcome outcome = run(withOutput(Output::ReaderGone));

    EXPECT_TRUE(WIFSIGNALED(outcome.waitStatus) && WTERMSIG(outcome.waitStatus) == SIGPIPE)
        << "wait status " << outcome.waitStatus;
    EXPECT_EQ(outcome.err, "");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    programCommand.assign(argv + 1, argv + argc);
    if (programCommand.empty() && !GTEST_FLAG_GET(list_tests)) {
        std::cerr << "usage: " << argv[0] << " [gtest flags] COMMAND...\n";
        return 2;
    }
    return RUN_ALL_TESTS();
}
