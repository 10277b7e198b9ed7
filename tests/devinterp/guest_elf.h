#pragma once
// Loads a little-endian ELF executable built by the cross tools (SH-4, or
// the sound chip's ARM) into a guest memory, and finds its symbols. For
// tests and benchmarks that run the same file in the engine and under qemu.

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/types.h"
#include "mem/memory.h"

namespace orvik::test {

struct GuestElf {
    u32 entry = 0;
    std::map<std::string, u32> symbols;
    std::string error;  // empty when loaded

    u32 symbol(const std::string& name) const {
        auto it = symbols.find(name);
        return it == symbols.end() ? 0 : it->second;
    }
};

namespace elf_detail {
template <typename T>
bool get(const std::vector<u8>& f, size_t off, T& out) {
    if (off > f.size() || f.size() - off < sizeof(T)) return false;
    std::memcpy(&out, f.data() + off, sizeof(T));
    return true;
}
}  // namespace elf_detail

inline constexpr u16 kElfMachineSh = 42;
inline constexpr u16 kElfMachineArm = 40;

// Hands every byte of every PT_LOAD segment to store (address, byte), the
// rest of memsz as zeros, for an ELF file of the given machine.
inline GuestElf load_elf(const std::string& path, u16 expected_machine,
                         const std::function<void(u32 address, u8 byte)>& store) {
    using elf_detail::get;
    GuestElf out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1) {
        out.error = path + ": not a 32-bit little-endian ELF file";
        return out;
    }
    u16 machine = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
    u32 phoff = 0, shoff = 0;
    get(f, 18, machine);
    get(f, 24, out.entry);
    get(f, 28, phoff);
    get(f, 32, shoff);
    get(f, 42, phentsize);
    get(f, 44, phnum);
    get(f, 46, shentsize);
    get(f, 48, shnum);
    if (machine != expected_machine) {
        out.error = path + (expected_machine == kElfMachineSh ? ": not an SH ELF file" : ": not an ARM ELF file");
        return out;
    }
    for (u32 i = 0; i < phnum; ++i) {
        const size_t ph = phoff + size_t{i} * phentsize;
        u32 type = 0, offset = 0, vaddr = 0, filesz = 0, memsz = 0;
        if (!get(f, ph, type) || !get(f, ph + 4, offset) || !get(f, ph + 8, vaddr) || !get(f, ph + 16, filesz) ||
            !get(f, ph + 20, memsz) || size_t{offset} + filesz > f.size()) {
            out.error = path + ": bad program header";
            return out;
        }
        if (type != 1) continue;  // PT_LOAD
        for (u32 b = 0; b < memsz; ++b) store(vaddr + b, b < filesz ? f[offset + b] : 0);
    }
    // The symbol table and its string table.
    for (u32 i = 0; i < shnum; ++i) {
        const size_t sh = shoff + size_t{i} * shentsize;
        u32 type = 0, offset = 0, size = 0, link = 0, entsize = 0;
        if (!get(f, sh + 4, type) || type != 2) continue;  // SHT_SYMTAB
        get(f, sh + 16, offset);
        get(f, sh + 20, size);
        get(f, sh + 24, link);
        get(f, sh + 36, entsize);
        u32 stroff = 0;
        get(f, shoff + size_t{link} * shentsize + 16, stroff);
        for (u32 s = 0; entsize != 0 && s + entsize <= size; s += entsize) {
            u32 name = 0, value = 0;
            get(f, offset + s, name);
            get(f, offset + s + 4, value);
            if (name == 0 || size_t{stroff} + name >= f.size()) continue;
            const char* p = reinterpret_cast<const char*>(f.data() + stroff + name);
            out.symbols[std::string(p, strnlen(p, f.size() - stroff - name))] = value;
        }
    }
    return out;
}

// An SH-4 file, through the memory's byte stores.
inline GuestElf load_guest_elf(const std::string& path, Memory& memory) {
    return load_elf(path, kElfMachineSh, [&memory](u32 address, u8 byte) { memory.write8(address, byte); });
}

}  // namespace orvik::test
