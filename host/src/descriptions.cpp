// descriptions.cpp - reading pin descriptions: list texts and which descriptions get a pin.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "se/se_pin_rule.h"
#include "sehost/host.h"

namespace sehost {

namespace {
// A signed decimal 32-bit number filling the whole text (spaces around it allowed).
bool ParseInt32(const std::string& text, int32_t* out) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    *out = int32_t(v);
    return true;
}
}  // namespace

std::string PinText(int32_t pin, const std::string& name) {
    return "pin " + std::to_string(pin) + " \"" + name + "\"";
}

std::vector<ListItem> ParseList(const char* text) {
    std::vector<ListItem> items;
    if (!text || !*text) return items;
    int32_t next = 0;  // value of a label without "="
    const char* p = text;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        std::string piece = comma ? std::string(p, comma) : std::string(p);
        ListItem item{piece, next};
        const size_t eq = piece.find('=');
        int32_t v;
        if (eq != std::string::npos && ParseInt32(piece.substr(eq + 1), &v)) {
            item.label = piece.substr(0, eq);
            item.value = v;
        }
        // A label whose "=" is not followed by a number keeps the whole piece as its label
        // and takes the running value, like a label without "=".
        next = int32_t(uint32_t(item.value) + 1u);
        items.push_back(std::move(item));
        if (!comma) break;
        p = comma + 1;
    }
    return items;
}

std::vector<Breach> DescriptionBreaches(int32_t d, const SEPinProperties& p) {
    std::vector<Breach> out;
    const std::string which = "description " + std::to_string(d);
    if (p.reserved28 != 0) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08X", unsigned(p.reserved28));
        out.push_back({0, rule::kForeignField, which + " wrote " + word + " into the reserved word at 28"});
    }
    if (p.datatype_extra && p.datatype != DT_ENUM)
        out.push_back({0, rule::kForeignField, which + " (datatype " + std::to_string(p.datatype) +
                                                   ") set datatype_extra, which only a list pin has"});
    if (p.variable_address && p.datatype == DT_MIDI)
        out.push_back({0, rule::kForeignField, which + " (a MIDI pin) set variable_address"});
    if ((p.flags & IO_PATCH_STORE) && !(p.flags & IO_PRIVATE) && p.direction != DR_OUT &&
        !(p.flags & IO_UI_COMMUNICATION))
        out.push_back({0, rule::kPinFlagRule, which + " is an input kept in the patch (IO_PATCH_STORE) "
                                                      "without IO_PRIVATE or IO_UI_COMMUNICATION"});
    return out;
}

bool GetsPin(uint32_t flags) {
    return se::GetsPin(flags);
}

}  // namespace sehost
