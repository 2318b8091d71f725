// descriptions.cpp - reading pin descriptions: list texts and which descriptions get a pin.

#include <cerrno>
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

bool GetsPin(uint32_t flags) {
    return se::GetsPin(flags);
}

}  // namespace sehost
