// validate/checks/binary.cpp - the checks of the library's file itself (core/surface.h holds
// the rules): its entry points, what it imports, the runtime it carries, its version resource.
// They read the file; none of them calls the plug-in, but the version check reads the about text.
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

void Judge(CheckContext& ctx, const SurfaceFindings& found, const char* expected) {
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

}  // namespace modhost
