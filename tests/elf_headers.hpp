// What an ELF file's headers say of how it is loaded, read without any tool, for any ELF
// class and byte order.
#pragma once

#include <optional>
#include <string>

struct ElfHeaders {
    unsigned type = 0;                      // e_type, such as ET_EXEC or ET_DYN
    std::optional<std::string> interpreter; // the path in PT_INTERP, if it has one
};

// Throws std::runtime_error if the file cannot be read or is not ELF.
ElfHeaders readElfHeaders(const std::string& path);
