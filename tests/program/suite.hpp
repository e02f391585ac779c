// What the process suite's tables share: the program's report, as the system it is built for
// ends its lines, and the helpers that make the tables.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "process.hpp"

namespace suite {

// Whether the program is built for Windows, whose C runtime writes '\n' to a text stream as
// "\r\n"; set by main from the command line.
extern bool forWindows;

// Whether the program runs under a launcher (valgrind, an emulator); set by main.
extern bool underALauncher;

std::string lineEnd();
std::string lineA();
std::string lineB();

Start withOutput(Output out);

// Names each case of a table after its `name`.
struct ByName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

} // namespace suite
