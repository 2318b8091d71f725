// checks_lifecycle.cpp - the checks of objects made and closed many times.
#include "checks_common.h"

#include <stdio.h>

namespace modhost {

// Finds memory that objects leave behind by reading the process's memory before and after many
// create, open and close cycles on one loaded library, once an uncounted warm-up has run.
void CheckMemory(CheckContext& ctx) {
    auto cycle = [&](int n) {
        sehost::InstanceOptions options;
        options.record_calls = false;
        std::string error;
        auto in = sehost::Instance::Create(ctx.library, options, &error);
        Expect(in != nullptr, "an object in cycle " + std::to_string(n), error);
        in->Open();
        in->Close();
    };
    ctx.Step("100 cycles of create, describe, open, close to settle");
    for (int n = 0; n < 100; ++n) cycle(n);
    const int cycles = 700 * ctx.level;
    const size_t before = ProcessMemory();
    ctx.Step(std::to_string(cycles) + " cycles of create, describe, open, close");
    for (int n = 0; n < cycles; ++n) cycle(100 + n);
    const size_t after = ProcessMemory();
    // Both sizes are cast before subtracting because memory can shrink, and an unsigned difference
    // would wrap.
    const long long growth = (long long)after - (long long)before;
    // The limit covers the whole run, so higher levels catch smaller leaks: level 3 runs 2100
    // cycles, allowing about 499 bytes per object.
    const long long tolerance = 1 << 20;
    char got[160];
    snprintf(got, sizeof got, "%lld bytes more after %d cycles (about %lld bytes per object)", growth,
             cycles, growth / cycles);
    Expect(growth <= tolerance, "no growth of the process's memory beyond 1 MiB", got);
    ctx.note = std::string(got) + ", from " + std::to_string(before) + " bytes";
}

}  // namespace modhost
