// validate/checks/lifecycle.cpp - the checks of opening an object, and of objects made and closed many
// times.
#include "validate/common.h"

#include <stdio.h>

namespace modhost {

// Works from the calls the host records while the object opens. The pin count question shows that
// the frame's Open ran, and a buffer question whose index matches the pin shows that a stream pin
// was connected.
void CheckOpen(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    sehost::InstanceOptions options;
    options.repeats = LastPinRepeats(pins) ? 2 : 0;  // repeated pins take their buffers from the host too
    std::string error;
    auto in = sehost::Instance::Create(ctx.library, options, &error);
    Expect(in != nullptr, "an object to open", error);
    // Calls made during creation are dropped here, so the lists read below hold what MD_OPEN
    // caused and nothing earlier.
    in->ClearCalls();
    ctx.Step("MD_OPEN");
    in->Open();
    Expect(!in->CallsWith(HC_GET_TOTAL_PIN_COUNT).empty(),
           "MD_OPEN makes the object's pins: it asks the host how many pins it keeps (HC_GET_TOTAL_PIN_COUNT)",
           "no HC_GET_TOTAL_PIN_COUNT: the module skips the frame's Open (an Open of its own must call "
           "SEModule_base::Open first), so its pins are never made and no event reaches them");
    const std::vector<sehost::HostCall> asked = in->CallsWith(HC_GET_PIN_BUFFER);
    for (int32_t p = 0; p < in->PinCount(); ++p) {
        const sehost::PinDescription* d = in->Pin(p);
        // Pins of other types, and stream pins bound to a variable, are not held to the question.
        if (!d || d->datatype != DT_FSAMPLE || d->variable_address) continue;
        bool found = false;
        for (const sehost::HostCall& c : asked) found = found || c.index == p;
        Expect(found, "MD_OPEN asks the host for the buffer of every stream pin without a variable (HC_GET_PIN_BUFFER)",
               "no HC_GET_PIN_BUFFER for " + in->PinText(p) + (d->repeated ? ", a repeated pin" : ""));
    }
    // Nothing closes the object explicitly: it goes when the pointer leaves scope, so the step is
    // named just before that.
    ctx.Step("MD_CLOSE");
}

// Measures growth over many whole lifetimes, after a first batch has let allocators and lazily
// built tables reach their steady size.
void CheckMemory(CheckContext& ctx) {
    auto cycle = [&](int n) {
        sehost::InstanceOptions options;
        // Keeps the host's own list of calls out of the memory being measured.
        options.record_calls = false;
        std::string error;
        auto in = sehost::Instance::Create(ctx.library, options, &error);
        Expect(in != nullptr, "an object in cycle " + std::to_string(n), error);
        in->Open();
        in->Close();
    };
    ctx.Step("100 cycles of create, describe, open, close to settle");
    for (int n = 0; n < 100; ++n) cycle(n);
    // At level 1 this is 700 cycles, so the 1 MiB allowed below is passed by a loss of 1498 bytes
    // per object (1,048,600 in all) but not by 1497 (1,047,900). A higher level finds smaller
    // losses.
    const int cycles = 700 * ctx.level;
    const size_t before = ProcessMemory();
    ctx.Step(std::to_string(cycles) + " cycles of create, describe, open, close");
    for (int n = 0; n < cycles; ++n) cycle(100 + n);
    const size_t after = ProcessMemory();
    // Signed, because the process may shrink: subtracting the unsigned sizes would then wrap to a
    // huge growth. A negative result passes.
    const long long growth = (long long)after - (long long)before;
    const long long tolerance = 1 << 20;
    char got[160];
    snprintf(got, sizeof got, "%lld bytes more after %d cycles (about %lld bytes per object)", growth,
             cycles, growth / cycles);
    Expect(growth <= tolerance, "no growth of the process's memory beyond 1 MiB", got);
    ctx.note = std::string(got) + ", from " + std::to_string(before) + " bytes";
}

}  // namespace modhost
