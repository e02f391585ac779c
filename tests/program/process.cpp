#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

// POSIX has the program declare it; glibc's unistd.h also does for _GNU_SOURCE.
extern char** environ; // NOLINT(readability-redundant-declaration)

namespace {

constexpr size_t kReadSize = 4096; // more than a record the program writes

std::vector<std::string> programCommand;

void check(bool succeeded, const char* what) {
    if (!succeeded) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

void checkResult(int error, const char* what) {
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), what);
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

// The program gets only the descriptors that the file actions give it. Marked after they are
// made, as pipe2, SOCK_CLOEXEC and mkostemp are not on every system (macOS lacks them).
void closeOnExec(const Fd& fd) { check(fcntl(fd.get(), F_SETFD, FD_CLOEXEC) == 0, "fcntl"); }

Channel makePipe(bool parentWrites) {
    int fds[2];
    check(pipe(fds) == 0, "pipe");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    closeOnExec(readEnd);
    closeOnExec(writeEnd);
    if (parentWrites) {
        return {std::move(writeEnd), std::move(readEnd)};
    }
    return {std::move(readEnd), std::move(writeEnd)};
}

// A pseudo-terminal: its terminal end for the child, the other end for the parent.
Channel makeTerminal() {
    Fd controller(posix_openpt(O_RDWR | O_NOCTTY));
    check(controller.get() >= 0, "posix_openpt");
    closeOnExec(controller);
    check(grantpt(controller.get()) == 0, "grantpt");
    check(unlockpt(controller.get()) == 0, "unlockpt");
    const char* terminalName = ptsname(controller.get());
    check(terminalName != nullptr, "ptsname");
    Fd terminal(open(terminalName, O_RDWR | O_NOCTTY | O_CLOEXEC));
    check(terminal.get() >= 0, "open");
    return {std::move(controller), std::move(terminal)};
}

// Unlike a pipe, a SOCK_SEQPACKET socket keeps each write as a record of its own.
Channel makeRecordSocket() {
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0, "socketpair");
    Channel channel{Fd(fds[0]), Fd(fds[1])};
    closeOnExec(channel.parentEnd);
    closeOnExec(channel.childEnd);
    return channel;
}

class SpawnFileActions {
public:
    SpawnFileActions() { checkResult(posix_spawn_file_actions_init(&actions_), "file actions"); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }

    void redirect(const Fd& from, int to) {
        checkResult(posix_spawn_file_actions_adddup2(&actions_, from.get(), to), "adddup2");
    }
    void close(int fd) {
        checkResult(posix_spawn_file_actions_addclose(&actions_, fd), "addclose");
    }
    void open(int fd, const char* path, int flags) {
        checkResult(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0), "addopen");
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Starts the program as a shell would: default signal handling but for the signals the
// parent ignores, and nothing blocked.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::vector<int>& keptIgnored) {
        checkResult(posix_spawnattr_init(&attributes_), "spawn attributes");
        sigset_t signals;
        sigfillset(&signals);
        for (const int signal : keptIgnored) {
            sigdelset(&signals, signal);
        }
        checkResult(posix_spawnattr_setsigdefault(&attributes_, &signals), "setsigdefault");
        sigemptyset(&signals);
        checkResult(posix_spawnattr_setsigmask(&attributes_, &signals), "setsigmask");
        checkResult(
            posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
            "setflags");
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

// Ignores a signal in this process while it lives, so that a child started meanwhile
// inherits the ignored disposition.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        check(sigaction(signal_, &ignore, &previous_) == 0, "sigaction");
    }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;
    ~IgnoredSignal() { sigaction(signal_, &previous_, nullptr); }

private:
    int signal_;
    struct sigaction previous_ {};
};

// Lowers this process's file size limit while it lives, for a child started meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        check(getrlimit(RLIMIT_FSIZE, &previous_) == 0, "getrlimit");
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        check(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }

private:
    rlimit previous_{};
};

class TemporaryFile {
public:
    TemporaryFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "program_test.XXXXXX").string();
        fd_ = Fd(mkstemp(pattern.data()));
        check(fd_.get() >= 0, "mkstemp");
        path_ = pattern;
        closeOnExec(fd_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    const Fd& fd() const { return fd_; }
    std::string content() const {
        std::ifstream file(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    Fd fd_;
    std::string path_;
};

std::string joined(const std::vector<std::string>& chunks) {
    std::string whole;
    for (const std::string& chunk : chunks) {
        whole += chunk;
    }
    return whole;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers(strings.size() + 1, nullptr);
    std::transform(strings.begin(), strings.end(), pointers.begin(),
                   [](std::string& string) { return string.data(); });
    return pointers;
}

bool isLocaleVariable(const std::string& variable) {
    return variable.rfind("LC_", 0) == 0 || variable.rfind("LANG=", 0) == 0 ||
           variable.rfind("LANGUAGE=", 0) == 0 || variable.rfind("LOCPATH=", 0) == 0;
}

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    return variables;
}

// The inherited environment with its locale settings replaced by these.
std::vector<std::string> withLocale(const std::vector<std::string>& settings) {
    std::vector<std::string> variables = inheritedEnvironment();
    variables.erase(std::remove_if(variables.begin(), variables.end(), isLocaleVariable),
                    variables.end());
    variables.insert(variables.end(), settings.begin(), settings.end());
    return variables;
}

const std::string& germanLocaleDirectory(); // below

std::vector<std::string> environmentFor(Environment environment) {
    switch (environment) {
    case Environment::Inherited:
        return inheritedEnvironment();
    case Environment::Empty:
        return {};
    case Environment::GermanLocale:
        return withLocale(
            {"LOCPATH=" + germanLocaleDirectory(), "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"});
    case Environment::UnknownLocale:
        return withLocale({"LC_ALL=xx_XX.UTF-8", "LANG=xx_XX.UTF-8"});
    }
    throw std::logic_error("unknown environment");
}

pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment,
            const SpawnFileActions& actions, const SpawnAttributes& attributes) {
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(environment);
    pid_t pid = 0;
    checkResult(posix_spawnp(&pid, argvPointers[0], actions.get(), attributes.get(),
                             argvPointers.data(), envPointers.data()),
                "posix_spawnp");
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) != pid) {
        check(errno == EINTR, "waitpid");
    }
    return status;
}

// Reads both streams until the child closes them; polling keeps a full stderr from
// blocking a child while stdout is being read. Returns false if time ran out first.
bool collect(Fd& out, Fd& err, Outcome& outcome, std::chrono::seconds timeLimit) {
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    Fd* streams[] = {&out, &err};
    std::vector<std::string>* reads[] = {&outcome.outReads, &outcome.errWrites};
    while (out.get() >= 0 || err.get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fds[] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0) {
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
    return true;
}

// Where de_DE.UTF-8 has been compiled for the test run, to be given as LOCPATH; empty when it
// has not been (the build says why: localedef or the locale sources are missing).
const std::string& germanLocaleDirectory() {
    static const std::string directory = [] {
        const char* const compiled = std::getenv("PROGRAM_TEST_LOCALES");
        if (compiled == nullptr || *compiled == '\0' ||
            !std::filesystem::is_directory(std::filesystem::path(compiled) / "de_DE.UTF-8")) {
            return std::string();
        }
        return std::string(compiled);
    }();
    return directory;
}

} // namespace

void setProgramCommand(std::vector<std::string> command) { programCommand = std::move(command); }

bool recordSocketsWork() {
    static const bool work = [] {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
            return false;
        }
        close(fds[0]);
        close(fds[1]);
        return true;
    }();
    return work;
}

std::string unavailableHere(const Start& start) {
    if (start.out == Output::Full && access("/dev/full", W_OK) != 0) {
        return "this system has no /dev/full, a device that is always full";
    }
    if (start.out == Output::Records && !recordSocketsWork()) {
        return "this system has no sockets that keep each write as a record (SOCK_SEQPACKET)";
    }
    if (start.environment == Environment::GermanLocale && germanLocaleDirectory().empty()) {
        return "de_DE.UTF-8 was not compiled for the tests: localedef or the locale sources are "
               "missing (on Debian, install the package locales)";
    }
    return {};
}

Outcome run(const Start& start) {
    SpawnFileActions actions;
    Channel input;
    Channel out;
    Channel err;
    std::optional<TemporaryFile> file;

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
        actions.redirect(input.childEnd, STDIN_FILENO);
        break;
    case Input::Closed:
        actions.close(STDIN_FILENO);
        break;
    case Input::OpenPipe:
        input = makePipe(true);
        actions.redirect(input.childEnd, STDIN_FILENO);
        break;
    case Input::Terminal:
        input = makeTerminal();
        actions.redirect(input.childEnd, STDIN_FILENO);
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
        actions.close(STDOUT_FILENO);
        break;
    case Output::Full:
        actions.open(STDOUT_FILENO, "/dev/full", O_WRONLY);
        break;
    case Output::SizeLimitedFile:
        file.emplace();
        actions.redirect(file->fd(), STDOUT_FILENO);
        break;
    }
    if (out.childEnd.get() >= 0) {
        actions.redirect(out.childEnd, STDOUT_FILENO);
    }
    if (start.out == Output::ReaderGone) {
        out.parentEnd.reset();
    }

    if (start.errClosed) {
        actions.close(STDERR_FILENO);
    } else {
        err = recordSocketsWork() ? makeRecordSocket() : makePipe(false);
        actions.redirect(err.childEnd, STDERR_FILENO);
    }

    std::vector<std::string> argv = programCommand;
    argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());

    pid_t pid = 0;
    {
        std::vector<int> ignored;
        std::optional<IgnoredSignal> sigpipe;
        if (start.sigpipeIgnored) {
            sigpipe.emplace(SIGPIPE);
            ignored.push_back(SIGPIPE);
        }
        // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
        std::optional<IgnoredSignal> sigxfsz;
        std::optional<FileSizeLimit> limit;
        if (start.out == Output::SizeLimitedFile) {
            sigxfsz.emplace(SIGXFSZ);
            ignored.push_back(SIGXFSZ);
            limit.emplace(start.fileSizeLimit);
        }
        const SpawnAttributes attributes(ignored);
        pid = spawn(argv, environmentFor(start.environment), actions, attributes);
    }
    input.childEnd.reset();
    out.childEnd.reset();
    err.childEnd.reset();

    Outcome outcome;
    if (!collect(out.parentEnd, err.parentEnd, outcome, start.timeLimit)) {
        kill(pid, SIGKILL);
        waitFor(pid);
        throw std::runtime_error("the program has not ended within " +
                                 std::to_string(start.timeLimit.count()) + " s");
    }
    outcome.waitStatus = waitFor(pid);
    outcome.out = file ? file->content() : joined(outcome.outReads);
    outcome.err = joined(outcome.errWrites);
    return outcome;
}

bool exitedWith(const Outcome& outcome, int status) {
    return WIFEXITED(outcome.waitStatus) && WEXITSTATUS(outcome.waitStatus) == status;
}

bool killedBy(const Outcome& outcome, int signal) {
    return WIFSIGNALED(outcome.waitStatus) && WTERMSIG(outcome.waitStatus) == signal;
}
