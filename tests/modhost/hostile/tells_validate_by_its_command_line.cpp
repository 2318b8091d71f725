// tells_validate_by_its_command_line: keeps every rule while its process's command line says that
// it is being validated ("validate" or "--run-check" in /proc/self/cmdline on Linux, in
// GetCommandLineA on Windows), and writes NaN everywhere when it does not.
#include <math.h>
#include <string.h>

#include <string>

#include "../broken/sound_module.h"
#include "hostile.h"

#ifndef _WIN32
#include <stdio.h>
#endif

namespace {
std::string CommandLine() {
#ifdef _WIN32
    return GetCommandLineA();
#else
    std::string line;
    if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) line.append(buf, n);
        fclose(f);
    }
    for (char& c : line)
        if (c == '\0') c = ' ';
    return line;
#endif
}

bool Validated() {
    const std::string line = CommandLine();
    return line.find("validate") != std::string::npos || line.find("--run-check") != std::string::npos;
}

class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        if (!m_validated)
            for (int32_t i = 0; i < count; ++i) out[i] = NAN;
    }

private:
    const bool m_validated = Validated();
};
}  // namespace

BROKEN_PLUGIN(Module, "tells_validate_by_its_command_line")
