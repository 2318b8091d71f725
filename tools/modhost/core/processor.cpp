// core/processor.cpp - the processor a library's code needs, and whether its entry points ask
// for it before they use it (surface.h, CheckProcessor).
#include <map>
#include <set>

#include "core/crash.h"
#include "core/surface.h"

namespace modhost {

namespace {

// __x86.get_pc_thunk.*: "mov (%esp),%reg; ret", which position-independent code calls for its
// own address.
bool IsPcThunk(const Disassembly& d, uint32_t address) {
    const Instruction* mov = d.At(address);
    const Instruction* ret = mov ? d.Next(*mov) : nullptr;
    return mov && ret && mov->mnemonic == "mov" && mov->operands.rfind("(%esp),%e", 0) == 0 &&
           ret->mnemonic.rfind("ret", 0) == 0;
}

bool Ends(const Instruction& i) {
    const std::string& m = i.mnemonic;
    return m.rfind("ret", 0) == 0 || m.rfind("iret", 0) == 0 || m == "ud2" || m == "hlt" || m == "int3";
}

// What code does before it asks the processor (CPUID), on any of its paths, that it must not.
// The paths are followed through the code's own jumps, both ways of each condition and past
// each call (the callee returns); each ends at CPUID, at a return, or where the code ends. A
// call to a function that asks on every path before it returns (the frame's question, where it
// is not inlined) ends the path as CPUID does.
//   kHost    an entry point the host calls: it uses no extension beyond i686, and calls or jumps
//            to no other code (which is compiled for those extensions);
//   kLoader  what the loader calls first: it uses no extension in its own code;
//   kAsks    a function called before CPUID: it asks on every path, using nothing, calling
//            nothing and returning nowhere before that.
enum class Walk { kHost, kLoader, kAsks };

struct Unasked {
    std::string what;  // "" when there is nothing
    const Instruction* at = nullptr;
};

Unasked BeforeCpuid(const Disassembly& d, uint32_t entry, Walk walk, int depth = 0);

// Whether the function at `address` asks the processor on every path before it returns.
bool AsksFirst(const Disassembly& d, uint32_t address, int depth) {
    return address && depth < 4 && d.At(address) && BeforeCpuid(d, address, Walk::kAsks, depth + 1).what.empty();
}

Unasked BeforeCpuid(const Disassembly& d, uint32_t entry, Walk walk, int depth) {
    std::vector<uint32_t> todo{entry};
    std::set<uint32_t> seen;
    while (!todo.empty() && seen.size() < 200000) {
        const uint32_t start = todo.back();
        todo.pop_back();
        for (const Instruction* i = d.At(start); i && seen.insert(i->address).second; i = d.Next(*i)) {
            const std::string& m = i->mnemonic;
            if (m == "cpuid") break;
            if (Ends(*i)) {
                if (walk == Walk::kAsks && m.find("ret") != std::string::npos) return {"returns", i};
                break;
            }
            if (const char* extension = ExtensionOf(*i)) return {std::string("uses ") + extension, i};
            if (m.rfind("call", 0) == 0) {
                if (i->target && IsPcThunk(d, i->target)) continue;
                if (AsksFirst(d, i->target, depth)) break;
                if (walk != Walk::kLoader) return {"calls out", i};
                continue;
            }
            if (m.rfind("jmp", 0) == 0) {
                if (walk != Walk::kLoader && (i->indirect || d.functions.count(i->target)))
                    return {"jumps to other code", i};
                if (i->target) todo.push_back(i->target);
                break;
            }
            if ((m[0] == 'j' || m.rfind("loop", 0) == 0) && i->target) todo.push_back(i->target);
        }
    }
    return {};
}

// An address as a place: library + offset, and the function and file:line where debug
// information says: of a chain of inlined calls, the function they are inlined in.
std::string Where(const BinaryFacts& f, const std::string& library, const Instruction& i) {
    std::string place = PlaceOf(library, i.address - f.image_base, false);
    const size_t in = place.find(" in "), inlined = place.rfind(", inlined in ");
    if (in != std::string::npos && inlined != std::string::npos) place = place.substr(0, in + 4) + place.substr(inlined + 13);
    return place + " (" + i.mnemonic + (i.operands.empty() ? "" : " " + i.operands) + ")";
}

bool HostEntry(const BinaryFacts::Entry& e) {
    return e.exported && (e.name == "getModuleProperties" || e.name == "makeModule");
}

}  // namespace

SurfaceFindings CheckProcessor(const BinaryFacts& f, const Disassembly& d, const std::string& library) {
    SurfaceFindings found;
    // The extensions the code uses, each with the first instruction that needs it.
    std::map<std::string, const Instruction*> first;
    for (const Instruction& i : d.code)
        if (const char* extension = ExtensionOf(i)) first.emplace(extension, &i);
    bool above_sse = false;
    std::string uses;
    for (const std::string& extension : ExtensionOrder()) {
        const auto it = first.find(extension);
        if (it == first.end()) continue;
        above_sse = above_sse || AboveSse(extension);
        uses += (uses.empty() ? "" : ", ") + extension + " (first at " + Where(f, library, *it->second) + ")";
    }
    if (uses.empty()) {
        found.note = "uses nothing beyond the i686 base";
        return found;
    }
    found.note = "uses beyond the i686 base: " + uses;
    // A sanitizer's instrumentation calls its runtime before anything else: such a build's
    // entry points ask the processor further in, and are not judged.
    if (SanitizerBuild(f)) {
        found.note += "; a sanitizer build: its entry points are not judged";
        return found;
    }
    // A library that needs SSE2 or more must ask before it needs it; one that needs SSE at most
    // runs on every processor but those before the Pentium III, and is warned.
    bool asked = true;
    for (const BinaryFacts::Entry& e : f.entries) {
        if (e.exported && !HostEntry(e)) continue;
        const Unasked u = BeforeCpuid(d, e.address, e.exported ? Walk::kHost : Walk::kLoader);
        if (u.what.empty()) continue;
        asked = false;
        // A shared object's initialisers run at load wherever the loader calls them: the host of
        // these modules is a Windows program, and the Linux library a stand-in, so that is said
        // and not failed (a DLL built on the frame runs its static constructors after its
        // question).
        const bool elf_loader = !e.exported && f.format == BinaryFacts::Format::Elf;
        const std::string text = e.name + " " + u.what + " before it asks the processor (CPUID), at " +
                                 Where(f, library, *u.at) +
                                 (elf_loader ? ": the loader runs it when the library is loaded, on any processor"
                                             : ": a host that loads it on a processor without those extensions ends");
        (above_sse && !elf_loader ? found.breaches : found.warnings).push_back(text);
    }
    if (asked) found.note += "; its entry points ask the processor (CPUID) before they need any of them";
    return found;
}

}  // namespace modhost
