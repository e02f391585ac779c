// Where the build links the program as a static PIE, it is one: position-independent, so
// that it is loaded at a random address, and without an interpreter, so that no dynamic
// loader runs before it starts.
#include <elf.h>

#include <gtest/gtest.h>

#include "elf_headers.hpp"

namespace {

TEST(StaticPie, IsPositionIndependentWithoutAnInterpreter) {
    const ElfHeaders headers = readElfHeaders(PASS_BY_VALUE_PROGRAM);

    EXPECT_EQ(headers.type, ET_DYN) << "not position-independent: ET_DYN is " << ET_DYN
                                    << ", and ET_EXEC, linked at a fixed address, " << ET_EXEC;
    EXPECT_EQ(headers.interpreter, std::nullopt)
        << "not static: the interpreter, the dynamic loader, runs before the program";
}

} // namespace
