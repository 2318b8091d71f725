// core/disassembly.h - a library's machine code as binutils' objdump reads it (/usr/bin/objdump,
// Debian's, which disassembles ELF and PE files alike; under Wine started as the Unix program it
// is), and the instruction-set extension each instruction needs beyond the i686 base.
#ifndef MODHOST_CORE_DISASSEMBLY_H
#define MODHOST_CORE_DISASSEMBLY_H

#include <stdint.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace modhost {

struct Instruction {
    uint32_t address = 0;   // as objdump counts it: the ELF address, or the PE image base + RVA
    std::string mnemonic;   // AT&T syntax, "mulpd"
    std::string operands;   // "%xmm1,%xmm0", or ""
    uint32_t target = 0;    // a direct call's or jump's destination; 0 for any other
    bool indirect = false;  // a call or jump through a register or memory
};

struct Disassembly {
    std::vector<Instruction> code;     // every executable section's, by address
    std::set<uint32_t> functions;      // the functions called directly: each call's target
    std::map<uint32_t, size_t> index;  // address -> its place in `code`

    const Instruction* At(uint32_t address) const {
        const auto it = index.find(address);
        return it == index.end() ? nullptr : &code[it->second];
    }
    const Instruction* Next(const Instruction& i) const {
        const size_t k = size_t(&i - code.data()) + 1;
        return k < code.size() ? &code[k] : nullptr;
    }
};

// The objdump modhost starts.
extern const char kObjdump[];

// Whether kObjdump is there to be started.
bool ObjdumpPresent();

// Disassembles the library at `path`. False, with *error, when objdump fails or answers nothing.
bool Disassemble(const std::string& path, Disassembly* out, std::string* error);

// The instructions of objdump's text (-d -w --no-show-raw-insn), as Disassemble reads it.
Disassembly ReadDisassembly(const std::string& text);

// The extension an instruction needs beyond the i686 base ("SSE", "SSE2", "SSE3", "SSSE3",
// "SSE4.1", "SSE4.2", "AVX", "AVX2", "FMA", "F16C", "AVX-512", "MMX", "POPCNT", "LZCNT",
// "BMI1", "BMI2", "FXSR"), or null for none.
const char* ExtensionOf(const Instruction& i);

// The extensions in the order of their introduction, for reports.
const std::vector<std::string>& ExtensionOrder();

// Whether an extension is above SSE (the processors that lack it are still in use with 32-bit
// Windows): everything but MMX, FXSR and SSE itself.
bool AboveSse(const std::string& extension);

}  // namespace modhost

#endif  // MODHOST_CORE_DISASSEMBLY_H
