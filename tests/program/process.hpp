// Starts the program under test as a process, in conditions a test chooses, and collects
// what it writes and how it ends.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class Input {
    Empty,
    Data,
    Closed,
    OpenPipe, // a pipe that the harness holds open without writing, until the program ends
    Terminal, // a pseudo-terminal, its other end held the same way
};

enum class Output {
    Pipe,
    Records, // a socket that keeps each write as a record of its own
    Closed,
    Full,            // /dev/full
    ReaderGone,      // a pipe whose read end is closed before the start
    SizeLimitedFile, // a regular file, under a file size limit of Start::fileSizeLimit
};

enum class Environment {
    Inherited,
    Empty,
    GermanLocale,  // de_DE.UTF-8, generated for the test run
    UnknownLocale, // a locale name that no system has
};

struct Start {
    std::vector<std::string> arguments;
    Environment environment = Environment::Inherited;
    Input input = Input::Empty;
    Output out = Output::Pipe;
    bool errClosed = false;
    bool sigpipeIgnored = false;        // as a parent that ignores SIGPIPE passes it on
    unsigned long fileSizeLimit = 0;    // bytes, for Output::SizeLimitedFile
    std::chrono::seconds timeLimit{60}; // after which the program is killed
};

struct Outcome {
    std::vector<std::string> outReads;  // one entry per read: a record each on a record socket
    std::string out;                    // all of it, or what the size-limited file holds
    std::vector<std::string> errWrites; // one entry per write, if recordSocketsWork()
    std::string err;
    int waitStatus = 0;
};

// The program's command line, a launcher such as valgrind or qemu first if there is one.
void setProgramCommand(std::vector<std::string> command);

// Runs the program to its end; throws std::system_error if the harness itself fails, and
// std::runtime_error if the program has not ended within Start::timeLimit.
Outcome run(const Start& start);

bool exitedWith(const Outcome& outcome, int status);
bool killedBy(const Outcome& outcome, int signal);

// Why START cannot be set up on this system, or empty if it can.
std::string unavailableHere(const Start& start);

// Whether this system has sockets that keep each write as a record (SOCK_SEQPACKET). stderr is
// one if so; if not, it is a pipe, and Outcome::errWrites holds reads, which need not match
// the writes.
bool recordSocketsWork();
