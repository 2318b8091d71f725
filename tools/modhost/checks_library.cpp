// checks_library.cpp - the checks of the library as a whole: what loading and unloading it
// leaves behind in the host's process.
#include <stdio.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "checks.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace modhost {

namespace {

// A copy of the library under a name of its own, so that the loader maps it afresh at every
// load: the validator keeps the original loaded. Removed when it goes.
class LibraryCopy {
public:
    explicit LibraryCopy(const std::string& original) {
        namespace fs = std::filesystem;
        std::error_code e;
#ifdef _WIN32
        const unsigned long pid = GetCurrentProcessId();
#else
        const unsigned long pid = (unsigned long)getpid();
#endif
        const fs::path from(original);
        fs::path to = fs::temp_directory_path(e) /
                      ("modhost-reload-" + std::to_string(pid) + "-" + from.filename().string());
        if (e || !fs::copy_file(from, to, fs::copy_options::overwrite_existing, e) || e)
            m_error = "cannot copy " + original + " to " + to.string() + ": " + e.message();
        else
            m_path = to.string();
    }
    ~LibraryCopy() {
        std::error_code e;
        if (!m_path.empty()) std::filesystem::remove(m_path, e);
    }
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    const std::string& Path() const { return m_path; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_path, m_error;
};

}  // namespace

void CheckLibraryReload(CheckContext& ctx) {
    if (sehost::Library::StaysMapped()) {
        ctx.note = "not measured: this process keeps every library mapped after its "
                   "unload (AddressSanitizer), so nothing is loaded twice";
        return;
    }
    LibraryCopy copy(ctx.library.Path());
    Expect(copy.Error().empty(), "a copy of the library to load again and again", copy.Error());

    const int cycles = 30 * ctx.level * ctx.level;  // 270 at the default level, 3000 at the top
    ctx.Step(std::to_string(cycles) + " cycles of load, describe, make an object, close, unload");
    const sehost::ReloadReport r = sehost::MeasureReloads(copy.Path(), cycles);
    Expect(r.ok, "the library loads and makes an object in every cycle", r.error);

    const long long limit = 4096;
    Expect(r.MemoryPerCycle() <= limit,
           "at most " + std::to_string(limit) + " bytes of private memory kept per load", r.Summary());
    Expect(r.SlotsKept() <= 0, "no thread-local slot kept (TLS index, thread-specific key)",
           r.Summary());
    Expect(r.HandlesKept() <= 0, "no handle or file descriptor kept", r.Summary());
    Expect(!r.still_loaded, "the library unloaded at its last unload", r.Summary());
    ctx.note = r.Summary();
}

}  // namespace modhost
