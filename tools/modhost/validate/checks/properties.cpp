// validate/checks/properties.cpp - the checks of the module properties: module 0 and every other index.
#include "validate/common.h"

#include <limits.h>
#include <string.h>

namespace modhost {

namespace {

// getModuleProperties(index) into a host record longer than SEModuleProperties, with a
// pattern in the bytes past its end: they must come back as they went.
void ExpectNothingPastRecord(CheckContext& ctx, int32_t index) {
    unsigned char bytes[256];
    memset(bytes, 0xA5, sizeof bytes);
    ctx.Step("getModuleProperties(" + std::to_string(index) + ", ...) into a longer record");
    ctx.library.GetModuleProperties(index, reinterpret_cast<SEModuleProperties*>(bytes));
    for (size_t i = sizeof(SEModuleProperties); i < sizeof bytes; ++i)
        Expect(bytes[i] == 0xA5,
               "getModuleProperties(" + std::to_string(index) + ") writes nothing past byte " +
                   std::to_string(sizeof(SEModuleProperties)) + " of the host's record",
               "byte " + std::to_string(i) + " changed");
}

// The properties the host reads, with what getModuleProperties broke on the way.
sehost::ModuleInfo ReadProperties(CheckContext& ctx, int32_t index) {
    ctx.Step("getModuleProperties(" + std::to_string(index) + ", ...)");
    sehost::ModuleInfo info = sehost::ReadModuleInfo(ctx.library, index);
    Expect(info.breaches.empty(), "getModuleProperties(" + std::to_string(index) + ") keeps the host's words",
           info.breaches.empty() ? "" : sehost::FormatBreaches(info.breaches));
    return info;
}

}  // namespace

void CheckPropertiesIndex0(CheckContext& ctx) {
    const sehost::ModuleInfo info = ReadProperties(ctx, 0);
    Expect(info.ok, "getModuleProperties(0, ...) answers non-zero (module 0 exists)", "0");
    const struct {
        const char* field;
        const std::string& text;
        bool lines;
    } texts[] = {{"name", info.name, false}, {"id", info.id, false}, {"about", info.about, true}};
    for (const auto& t : texts) {
        const std::string bad = Unprintable(t.text.c_str(), t.lines);
        Expect(bad.empty(), std::string(t.field) + " of printable characters", Shown(t.text.c_str()) + ": " + bad);
    }
    Expect(!info.name.empty(), "a module name", "none (null or empty)");
    Expect(!info.id.empty(), "an identifier (patches store the module under it)", "none (null or empty)");
    Expect(info.sdk_version >= 1000 && info.sdk_version <= 9999,
           "a frame version of four decimal digits", std::to_string(info.sdk_version));
    ExpectNothingPastRecord(ctx, 0);
    // The texts are constants of the library: asked again, the same.
    const sehost::ModuleInfo again = ReadProperties(ctx, 0);
    Expect(again.ok && again.name == info.name && again.id == info.id && again.about == info.about &&
               again.sdk_version == info.sdk_version,
           "the same properties on every call", "different ones on a later call");
}

void CheckPropertiesOthers(CheckContext& ctx) {
    std::vector<int32_t> indices = {1, 2, -1, 255, 1000, INT_MAX, INT_MIN};
    for (int k = 0; k < 4; ++k) indices.push_back(int32_t(ctx.Random(3, 0x7FFFFFFF)));
    for (int32_t index : indices) {
        const std::string call = "getModuleProperties(" + std::to_string(index) + ")";
        const sehost::ModuleInfo info = ReadProperties(ctx, index);
        Expect(!info.ok, call + " answers 0 (one module, index 0)", "non-zero");
        // Only the frame version may be written on such a call.
        Expect(info.name.empty() && info.id.empty() && info.about.empty(), call + " writes no text",
               "name " + Shown(info.name.c_str()) + ", id " + Shown(info.id.c_str()));
        ExpectNothingPastRecord(ctx, index);
    }
}

}  // namespace modhost
