#include "elf_headers.hpp"

#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

void readAt(std::ifstream& file, std::uint64_t offset, void* into, std::size_t size,
            const std::string& path) {
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(static_cast<char*>(into), static_cast<std::streamsize>(size))) {
        throw std::runtime_error(path + ": truncated ELF file");
    }
}

// A field as this machine holds it, from the file's byte order.
template <typename Field> Field inHostOrder(Field field, bool swapped) {
    if (swapped) {
        unsigned char bytes[sizeof field];
        std::memcpy(bytes, &field, sizeof field);
        std::reverse(bytes, bytes + sizeof field);
        std::memcpy(&field, bytes, sizeof field);
    }
    return field;
}

template <typename FileHeader, typename ProgramHeader>
ElfHeaders readHeaders(std::ifstream& file, bool swapped, const std::string& path) {
    FileHeader header{};
    readAt(file, 0, &header, sizeof header, path);
    if (inHostOrder(header.e_phentsize, swapped) != sizeof(ProgramHeader)) {
        throw std::runtime_error(path + ": program headers of an unknown size");
    }
    ElfHeaders headers;
    headers.type = inHostOrder(header.e_type, swapped);
    const std::uint64_t table = inHostOrder(header.e_phoff, swapped);
    for (unsigned i = 0; i < inHostOrder(header.e_phnum, swapped); ++i) {
        ProgramHeader program{};
        readAt(file, table + i * sizeof program, &program, sizeof program, path);
        if (inHostOrder(program.p_type, swapped) == PT_INTERP) {
            std::string interpreter(inHostOrder(program.p_filesz, swapped), '\0');
            readAt(file, inHostOrder(program.p_offset, swapped), interpreter.data(),
                   interpreter.size(), path);
            interpreter.resize(std::strlen(interpreter.c_str())); // without its ending NUL
            headers.interpreter = interpreter;
        }
    }
    return headers;
}

bool hostIsBigEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

} // namespace

ElfHeaders readElfHeaders(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot be opened");
    }
    unsigned char ident[EI_NIDENT];
    readAt(file, 0, ident, sizeof ident, path);
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        throw std::runtime_error(path + ": not an ELF file");
    }
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
        throw std::runtime_error(path + ": an ELF file of an unknown byte order");
    }
    const bool swapped = (ident[EI_DATA] == ELFDATA2MSB) != hostIsBigEndian();
    switch (ident[EI_CLASS]) {
    case ELFCLASS32:
        return readHeaders<Elf32_Ehdr, Elf32_Phdr>(file, swapped, path);
    case ELFCLASS64:
        return readHeaders<Elf64_Ehdr, Elf64_Phdr>(file, swapped, path);
    default:
        throw std::runtime_error(path + ": an ELF file of an unknown class");
    }
}
