// validate/checks/library.cpp - the checks of the library as a whole: what loading and unloading it
// leaves behind in the host's process.
#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "validate/checks.h"
#include "core/core.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace modhost {

namespace {

// A copy of the library under a name of its own, so that the loader maps it afresh at every
// load: the validator keeps the original loaded. The copy is a new file of the validator's,
// "modhost-reload-XXXXXX-NAME" in the temporary folder (the library's own name last, so that
// its extension stays); removed when it goes.
class LibraryCopy {
public:
    explicit LibraryCopy(const std::string& original) {
        namespace fs = std::filesystem;
        std::error_code e;
        const fs::path from(original);
        const std::string suffix = "-" + from.filename().string();
        std::string name = (fs::temp_directory_path(e) / ("modhost-reload-XXXXXX" + suffix)).string();
        const int fd = e ? -1 : CreateUniqueFile(&name[0], suffix.size());
        if (fd < 0) {
            m_error = "cannot create " + name + ": " + (e ? e.message() : std::string(strerror(errno)));
            return;
        }
        close(fd);
        m_path = name;
        if (!fs::copy_file(from, name, fs::copy_options::overwrite_existing, e) || e)
            m_error = "cannot copy " + original + " to " + name + ": " + e.message();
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
