// Where the build links the program as a static PIE, it is one: position-independent, so
// that it is loaded at a random address, and without an interpreter, so that no dynamic
// loader runs before it starts.
#include <elf.h>

#include <gtest/gtest.h>

#include "elf_headers.hpp"

namespace {

TEST(StaticPie, IsPositionIndependentWithoutAnInterpreter) {
    const ElfHeaders headers = readElfHeaders(PASS_BY_VALUE_PROGRAM);

    EXPECT_EQ(headers.type, ET_DYN) << "the ELF type is " << headers.type << ", not ET_DYN ("
                                    << ET_DYN << "): linked at a fixed address";
    EXPECT_EQ(headers.interpreter, std::nullopt)
        << "it asks for the dynamic loader " << headers.interpreter.value_or("");
}

} // namespace
