// core/disassembly.cpp - objdump's disassembly read into instructions, and the extension each
// needs (disassembly.h).
#include "core/disassembly.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/cli.h"
#include "core/platform.h"

namespace modhost {

// Turns a library's machine code into a sorted instruction list and names the extension each
// instruction needs. Disassemble runs the program below and hands its text to ReadDisassembly,
// which parses it line by line, sorts by address and only then builds the lookups that hold
// positions in the list. ExtensionOf works separately, on one instruction at a time, purely from
// the text of its mnemonic and operands. Its helpers are chains of tests that run from the
// particular to the general, so the order of the tests is part of the result.
const char kObjdump[] = "/usr/bin/objdump";

namespace {

// objdump's text for a library of a few MiB of code stays well below this.
constexpr size_t kMaxDisassemblyBytes = size_t(512) << 20;

// ParseInstruction skips these words, so "lock xadd %eax,(%ecx)" is recorded as "xadd" and not as
// "lock".
bool IsPrefix(const std::string& word) {
    static const char* const kPrefixes[] = {"lock", "rep", "repz", "repnz", "repe", "repne", "bnd", "notrack",
                                            "data16", "addr16", "addr32", "cs", "ds", "ss", "es", "fs", "gs",
                                            "xacquire", "xrelease"};
    for (const char* p : kPrefixes)
        if (word == p) return true;
    return false;
}

// Matching on the beginning also takes suffixed and conditional forms such as "calll", "jne" and
// "loopne".
bool IsBranch(const std::string& m) { return m[0] == 'j' || m.rfind("call", 0) == 0 || m.rfind("loop", 0) == 0; }

// One line of objdump -d: "    1220:\tmovss  0x4(%esp),%xmm0" (false for anything else).
bool ParseInstruction(const std::string& line, Instruction* i) {
    // The tab after the colon tells an instruction from a function heading such as "00001220
    // <f>:", which ends at its colon.
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos || colon == 0) return false;
    size_t start = line.find_first_not_of(' ');
    if (start >= colon) return false;
    // Everything between the indentation and the colon must be hexadecimal, since strtoul below
    // would silently stop at the first other character.
    for (size_t k = start; k < colon; ++k)
        if (!isxdigit(static_cast<unsigned char>(line[k]))) return false;
    i->address = uint32_t(strtoul(line.c_str() + start, nullptr, 16));
    std::string text = line.substr(colon + 2);
    // objdump's trailing remark goes before the operands are cut out, otherwise register names or
    // digits in it would count as operands.
    const size_t comment = text.find(" #");
    if (comment != std::string::npos) text.erase(comment);
    size_t at = 0;
    for (;;) {  // the mnemonic, after any prefixes
        const size_t b = text.find_first_not_of(' ', at);
        if (b == std::string::npos) return false;
        const size_t e = text.find(' ', b);
        i->mnemonic = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
        at = e == std::string::npos ? text.size() : e;
        // A prefix that ends the line is kept as the mnemonic itself; any other prefix sends the
        // loop on to the next word.
        if (!IsPrefix(i->mnemonic) || at == text.size()) break;
    }
    const size_t ob = text.find_first_not_of(' ', at);
    i->operands = ob == std::string::npos ? "" : text.substr(ob);
    while (!i->operands.empty() && i->operands.back() == ' ') i->operands.pop_back();
    // For "call 1220 <Mix>" strtoul stops at the space and the target is 0x1220; for "call *%eax"
    // the star marks it indirect and the target stays 0.
    if (IsBranch(i->mnemonic)) {
        if (!i->operands.empty() && i->operands[0] == '*') i->indirect = true;
        else if (!i->operands.empty() && isxdigit(static_cast<unsigned char>(i->operands[0])))
            i->target = uint32_t(strtoul(i->operands.c_str(), nullptr, 16));
    }
    return !i->mnemonic.empty();
}

bool In(const std::string& m, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (m == n) return true;
    return false;
}

bool Starts(const std::string& m, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (m.rfind(p, 0) == 0) return true;
    return false;
}

// The length test comes first because the subtraction would wrap around for a mnemonic shorter
// than the suffix.
bool Ends(const std::string& m, const char* suffix) {
    const size_t n = strlen(suffix);
    return m.size() >= n && m.compare(m.size() - n, n, suffix) == 0;
}

// A VEX-encoded instruction: AVX, or AVX2 for the integer forms on ymm and the instructions new
// with it.
const char* VexExtension(const std::string& m, const std::string& ops) {
    const bool ymm = ops.find("%ymm") != std::string::npos;
    // These must be settled before the "vp" rule at the end, which would call their ymm forms
    // AVX2.
    if (In(m, {"vpermilps", "vpermilpd", "vperm2f128", "vptest"})) return "AVX";
    if (In(m, {"vbroadcasti128", "vextracti128", "vinserti128", "vperm2i128", "vpermd", "vpermq", "vpermps",
               "vpermpd", "vpblendd", "vpmaskmovd", "vpmaskmovq", "vpsllvd", "vpsllvq", "vpsravd", "vpsrlvd",
               "vpsrlvq"}) ||
        Starts(m, {"vpbroadcast", "vgather", "vpgather"}))
        return "AVX2";
    // AT&T syntax puts the source first: "%xmm1,%ymm0" broadcasts from a register and needs AVX2,
    // while "(%eax),%ymm0" loads from memory and needs only AVX.
    if (In(m, {"vbroadcastss", "vbroadcastsd"}) && ops.compare(0, 4, "%xmm") == 0) return "AVX2";
    // The width decides for the remaining integer instructions: "vpaddd" is AVX2 on ymm and AVX on
    // xmm.
    if (ymm && m.rfind("vp", 0) == 0) return "AVX2";
    return "AVX";
}

// An SSE-family instruction on xmm registers (not VEX-encoded).
const char* XmmExtension(const std::string& m) {
    // The named lists run from the newest extension to the oldest, because the SSE2 rule below
    // takes every mnemonic beginning with "p" and would swallow "pshufb" or "ptest".
    if (In(m, {"pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm", "pcmpgtq"})) return "SSE4.2";
    if (In(m, {"blendpd", "blendps", "blendvpd", "blendvps", "dppd", "dpps", "extractps", "insertps", "movntdqa",
               "mpsadbw", "packusdw", "pblendvb", "pblendw", "pcmpeqq", "pextrb", "pextrd", "pextrq", "phminposuw",
               "pinsrb", "pinsrd", "pinsrq", "pmaxsb", "pmaxsd", "pmaxud", "pmaxuw", "pminsb", "pminsd", "pminud",
               "pminuw", "pmuldq", "pmulld", "ptest", "roundpd", "roundps", "roundsd", "roundss"}) ||
        Starts(m, {"pmovsx", "pmovzx"}))
        return "SSE4.1";
    if (In(m, {"pabsb", "pabsd", "pabsw", "palignr", "phaddd", "phaddsw", "phaddw", "phsubd", "phsubsw", "phsubw",
               "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignd", "psignw"}))
        return "SSSE3";
    if (In(m, {"addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup", "movshdup",
               "movsldup"}))
        return "SSE3";
    // Double precision and integer forms: "mulpd" is SSE2 where "mulps" falls through to SSE. The
    // conversions are matched by their beginning since a size suffix, as in "cvtsi2sdl", hides the
    // "sd" ending.
    if (Ends(m, "pd") || Ends(m, "sd") || m[0] == 'p' || m.find("dq") != std::string::npos ||
        Starts(m, {"cvtsi2sd", "cvtsd2", "cvttsd2", "cvtss2sd", "movq", "movd"}))
        return "SSE2";
    return "SSE";
}

// An instruction on MMX registers alone: MMX, or what SSE and SSE2 added to it.
const char* MmxExtension(const std::string& m) {
    // The same mnemonic can rank differently here than on xmm registers: "pavgb" came to MMX
    // registers with SSE, but its xmm form is SSE2.
    if (In(m, {"paddq", "psubq", "pmuludq"})) return "SSE2";
    if (In(m, {"pabsb", "pabsd", "pabsw", "palignr", "phaddd", "phaddsw", "phaddw", "phsubd", "phsubsw", "phsubw",
               "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignd", "psignw"}))
        return "SSSE3";
    if (In(m, {"pavgb", "pavgw", "pextrw", "pinsrw", "pmaxsw", "pmaxub", "pminsw", "pminub", "pmovmskb", "pmulhuw",
               "psadbw", "pshufw", "movntq", "maskmovq"}))
        return "SSE";
    return "MMX";
}

}  // namespace

// Tests only that the file can be opened for reading, not that it runs.
bool ObjdumpPresent() {
    FILE* f = fopen(kObjdump, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

bool Disassemble(const std::string& path, Disassembly* out, std::string* error) {
    std::string text;
    // -w keeps each instruction on one line, and leaving out the raw bytes makes the mnemonic the
    // first word after the tab, which ParseInstruction relies on. On this failure *out is left
    // untouched.
    if (!RunProgram({kObjdump, "-d", "-w", "--no-show-raw-insn", UnixPath(path)}, &text, kMaxDisassemblyBytes)) {
        *error = std::string(kObjdump) + " could not disassemble it";
        return false;
    }
    *out = ReadDisassembly(text);
    if (out->code.empty()) {
        *error = std::string(kObjdump) + " found no code in it";
        return false;
    }
    return true;
}

Disassembly ReadDisassembly(const std::string& text) {
    Disassembly out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Instruction i;
        if (ParseInstruction(line, &i)) out.code.push_back(std::move(i));
    }
    // Next steps through neighbours in the list, so the list must be in address order across
    // sections. The sort is stable, so instructions sharing an address keep the order of the text.
    std::stable_sort(out.code.begin(), out.code.end(),
                     [](const Instruction& a, const Instruction& b) { return a.address < b.address; });
    for (size_t k = 0; k < out.code.size(); ++k) {
        // emplace keeps the first entry for a repeated address. Positions are taken after the
        // sort; reordering the list later would make them wrong.
        out.index.emplace(out.code[k].address, k);
        // Jump targets are left out, and an indirect call has target 0 and adds nothing.
        if (out.code[k].target && out.code[k].mnemonic.rfind("call", 0) == 0) out.functions.insert(out.code[k].target);
    }
    return out;
}

const char* ExtensionOf(const Instruction& i) {
    std::string m = i.mnemonic;
    const std::string& ops = i.operands;
    const bool xmm = ops.find("%xmm") != std::string::npos, ymm = ops.find("%ymm") != std::string::npos;
    // Tested first because a mask such as "{%k1}" or a broadcast such as "{1to4}" makes an
    // instruction AVX-512 even on xmm or ymm registers.
    if (ops.find("%zmm") != std::string::npos || ops.find("{%k") != std::string::npos ||
        ops.find("{1to") != std::string::npos || (m[0] == 'k' && ops.find("%k") != std::string::npos))
        return "AVX-512";
    if (Starts(m, {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"})) return "FMA";
    if (In(m, {"vcvtph2ps", "vcvtps2ph"})) return "F16C";
    // A leading "v" is not enough, as "verr" is an old base instruction; a vector register or one
    // of the listed names must confirm it.
    if (m[0] == 'v' && (xmm || ymm || In(m, {"vzeroupper", "vzeroall", "vldmxcsr", "vstmxcsr"})))
        return VexExtension(m, ops);
    // Comes before the MMX test, so an instruction that mixes both kinds of register, such as
    // "movq2dq %mm0,%xmm0", is judged by its xmm side.
    if (xmm) return XmmExtension(m);
    // Without vector registers. AT&T adds a size suffix to some: "popcntl", "crc32b".
    auto base = [&](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            const size_t len = strlen(n);
            // Exactly one suffix letter is allowed: "popcntl" matches "popcnt", while a longer
            // mnemonic that merely begins alike does not.
            if (m.compare(0, len, n) == 0 && (m.size() == len || (m.size() == len + 1 && strchr("bwlq", m[len]))))
                return true;
        }
        return false;
    };
    if (base({"crc32"})) return "SSE4.2";
    if (base({"popcnt"})) return "POPCNT";
    if (base({"lzcnt"})) return "LZCNT";
    if (base({"andn", "bextr", "blsi", "blsmsk", "blsr", "tzcnt"})) return "BMI1";
    if (base({"bzhi", "mulx", "pdep", "pext", "rorx", "sarx", "shlx", "shrx"})) return "BMI2";
    if (base({"fisttp", "fisttps", "fisttpll"}) || In(m, {"monitor", "mwait"})) return "SSE3";
    if (In(m, {"lfence", "mfence", "clflush"}) || base({"movnti"})) return "SSE2";
    if (In(m, {"ldmxcsr", "stmxcsr", "sfence", "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2"})) return "SSE";
    if (In(m, {"fxsave", "fxrstor", "fxsavel", "fxrstorl"})) return "FXSR";
    if (In(m, {"xgetbv", "xsave", "xrstor", "xsaveopt"})) return "XSAVE";
    // "%mm" does not occur inside "%xmm0", since the percent sign must stand directly before the
    // "mm".
    if (ops.find("%mm") != std::string::npos || m == "emms") return MmxExtension(m);
    return nullptr;
}

// Holds every name ExtensionOf can return; a new one there needs its place here too.
const std::vector<std::string>& ExtensionOrder() {
    static const std::vector<std::string> kOrder = {"MMX", "FXSR", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4.1",
                                                    "SSE4.2", "POPCNT", "XSAVE", "AVX", "F16C", "FMA", "AVX2",
                                                    "BMI1", "BMI2", "LZCNT", "AVX-512"};
    return kOrder;
}

// Works by exclusion, so a name it does not know counts as above SSE.
bool AboveSse(const std::string& extension) { return extension != "MMX" && extension != "FXSR" && extension != "SSE"; }

}  // namespace modhost
