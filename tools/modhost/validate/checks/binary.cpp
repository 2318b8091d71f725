// validate/checks/binary.cpp - the checks of the library's file itself (core/surface.h holds
// the rules): its entry points, what it imports, the runtime it carries, its version resource,
// the processor it needs. They read the file; none of them calls the plug-in, but the version
// check reads the about text. The processor check runs in modhost itself: it starts objdump.
#include "core/core.h"
#include "validate/checks.h"

namespace modhost {

namespace {

BinaryFacts Facts(CheckContext& ctx) {
    ctx.Step("read the library's file");
    BinaryFacts facts;
    std::string error;
    Expect(ReadBinary(ctx.library.Path(), &facts, &error), "a library file whose tables can be read", error);
    return facts;
}

template <class Context>
void Judge(Context& ctx, const SurfaceFindings& found, const char* expected) {
    for (const std::string& w : found.warnings) ctx.Warn(w);
    std::string breaches;
    for (const std::string& b : found.breaches) breaches += (breaches.empty() ? "" : "; ") + b;
    Expect(breaches.empty(), expected, breaches);
    ctx.note = found.note;
}

}  // namespace

void CheckBinaryExports(CheckContext& ctx) {
    Judge(ctx, CheckExports(Facts(ctx)), "exactly the exports getModuleProperties and makeModule, undecorated");
}

void CheckBinaryImports(CheckContext& ctx) {
    Judge(ctx, CheckImports(Facts(ctx)),
          "imports from Windows' own DLLs only, each function one that Windows XP SP3 has");
}

void CheckBinaryRuntime(CheckContext& ctx) {
    const BinaryFacts facts = Facts(ctx);
    if (SanitizerBuild(facts)) {
        ctx.note = "a sanitizer build: its runtime is not judged";
        return;
    }
    Judge(ctx, CheckRuntime(facts),
          "no thread-local storage, no threads library or C++ runtime that keeps state per thread or load");
}

void CheckBinaryVersion(CheckContext& ctx) {
    const BinaryFacts facts = Facts(ctx);
    ctx.Step("getModuleProperties(0) for the about text");
    const sehost::ModuleInfo info = sehost::ReadModuleInfo(ctx.library);
    Judge(ctx, CheckVersion(facts, info.ok ? info.about : ""),
          "a version resource whose FileVersion the about text shows");
}

void CheckBinaryProcessor(FileContext& ctx) {
    BinaryFacts facts;
    std::string error;
    Expect(ReadBinary(ctx.path, &facts, &error), "a library file whose tables can be read", error);
    if (!ObjdumpPresent()) {
        ctx.Warn(std::string(kObjdump) + " (binutils) is missing: the processor features the code needs were not read");
        return;
    }
    Disassembly code;
    Expect(Disassemble(ctx.path, &code, &error), "a library whose code objdump reads", error);
    Judge(ctx, CheckProcessor(facts, code, ctx.path),
          "a library that uses SSE2 or more asks the processor (CPUID) in its entry points before it needs it");
}

}  // namespace modhost
