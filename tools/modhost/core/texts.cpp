// core/texts.cpp - the texts every command reads and prints: numbers and times given on the
// command line, pin names and words, and what a plug-in says made safe for a terminal.
#include "core/texts.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace modhost {

// On false, *v may already hold what strtod made of the text, so callers must not use it then.
bool ParseNumber(const std::string& text, double* v) {
    // strtod would skip leading blanks by itself, so they are refused beforehand.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    *v = strtod(text.c_str(), &end);
    // The end test refuses trailing characters ("2x"), and isfinite refuses "inf", "nan" and a
    // number too large for a double, such as "1e999".
    return end && *end == '\0' && std::isfinite(*v);
}

// Works in decimal digits throughout, since a double cannot hold most decimal fractions exactly
// and a half could then round the wrong way. "0.35" at 44100 gives digits "35" and exponent -2; 35
// x 44100 = 1543500, and without its last two digits that is clock 15435.
bool ParseTime(const std::string& text, uint32_t rate, uint64_t* clock) {
    // The digits of the mantissa without its point, and the power of ten they are scaled by.
    std::string digits;
    long exponent = 0;
    size_t i = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            any = true;
            // Leading zeros are not stored, but after the point they still lower the exponent:
            // "0.035" gives "35" and -3.
            if (!digits.empty() || c != '0') digits += c;
            if (point) --exponent;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        long e = 0;
        const size_t first = i;
        // The cap keeps a long run of exponent digits from overflowing e; the loop still reads
        // them all, so that the test for the end of the text holds.
        for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i)
            e = std::min(e * 10 + (text[i] - '0'), 1000000L);
        if (i == first) return false;
        exponent += negative ? -e : e;
    }
    if (i != text.size()) return false;

    // digits x rate, exactly, as decimal digits.
    std::string product(digits.size() + 10, '0');
    // Long multiplication from the last digit. A 32-bit rate has at most 10 digits, so the 10
    // extra places take the whole carry once the digits are used up.
    uint64_t carry = 0;
    for (size_t k = digits.size(), at = product.size(); at-- > 0;) {
        const uint64_t d = k > 0 ? uint64_t(digits[--k] - '0') : 0;
        const uint64_t v = d * rate + carry;
        product[at] = char('0' + v % 10);
        carry = v / 10;
    }
    // Leading zeros have to go, because the length of the product decides where the whole part
    // ends.
    product.erase(0, std::min(product.find_first_not_of('0'), product.size()));
    // The whole part: the product without its last -exponent digits; the first digit cut
    // off decides the rounding.
    const long whole = long(product.size()) + exponent;
    if (whole > 20) return *clock = UINT64_MAX, true;
    uint64_t value = 0;
    // Places past the product's end count as zeros, for a positive exponent: "2e3" at rate 1 has
    // the product "2" and whole 4, which gives 2000.
    for (long k = 0; k < whole; ++k) {
        const uint64_t d = k < long(product.size()) ? uint64_t(product[size_t(k)] - '0') : 0;
        // Asked before the multiplication, which would otherwise wrap around.
        if (value > (UINT64_MAX - d) / 10) return *clock = UINT64_MAX, true;
        value = value * 10 + d;
    }
    // A negative whole means a value below 0.1, which rounds to 0; at 0 the product's first digit
    // is the one after the point, so ".5" at rate 1 gives 1.
    const bool up = whole >= 0 && whole < long(product.size()) && product[size_t(whole)] >= '5';
    *clock = up && value < UINT64_MAX ? value + 1 : value;
    return true;
}

// An empty name comes out as "" in quotes. Bytes of 0x80 and up force the quotes but are copied
// unchanged, so a UTF-8 name stays readable; control characters become \xNN.
std::string QuoteName(const std::string& name) {
    bool plain = !name.empty();
    for (unsigned char c : name)
        if (c <= ' ' || c == '"' || c == '\\' || c == '\'' || c == ',' || c == '=' || c >= 0x7f)
            plain = false;
    if (plain) return name;
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < ' ' || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string Printable(const std::string& text) {
    std::string out;
    auto escape = [&out](unsigned char c) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) escape(c);
            else out += char(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: kept when well formed and not a C1 control; else byte by byte.
        const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        // The length test comes before any following byte is read, so a sequence cut off by the
        // end of the text is not read past it.
        bool ok = len > 0 && i + len <= n;
        uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        // Refuses C1 controls, code points written longer than needed and surrogates. U+0085 (C2
        // 85) fails the first test, and its two bytes come out as \xC2\x85.
        ok = ok && !(cp >= 0x80 && cp <= 0x9F) && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            escape(c);
            // Steps over one byte only, so that what follows a broken lead byte is judged afresh:
            // C3 followed by "A" gives \xC3 and then a plain A.
            ++i;
            continue;
        }
        out.append(text, i, len);
        i += len;
    }
    return out;
}

std::string DirectionName(int32_t direction) {
    if (direction == DR_IN) return "in";
    if (direction == DR_OUT) return "out";
    return "unknown (" + std::to_string(direction) + ")";
}

std::string DatatypeName(int32_t datatype) {
    switch (datatype) {
        case DT_ENUM: return "enum";
        case DT_MIDI: return "midi";
        case DT_BOOL: return "bool";
        case DT_FSAMPLE: return "fsample";
        case DT_FLOAT: return "float";
        case DT_INT: return "int";
        default: return "unknown (" + std::to_string(datatype) + ")";
    }
}

nlohmann::json FlagNames(uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kFlags[] = {{IO_REPEATABLE, "IO_REPEATABLE"},
                  {IO_PRIVATE, "IO_PRIVATE"},
                  {IO_UI_COMMUNICATION, "IO_UI_COMMUNICATION"},
                  {IO_UI_AND_DSP, "IO_UI_AND_DSP"},
                  {IO_PATCH_STORE, "IO_PATCH_STORE"}};
    // Made an array at once, because a default json value is null and flags of 0 should give an
    // empty list.
    nlohmann::json names = nlohmann::json::array();
    // The shift drops the top bit after bit 31, which makes bit 0 and ends the loop. The order of
    // the names comes from this loop, not from the table.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (!(flags & bit)) continue;
        const char* name = nullptr;
        for (const auto& f : kFlags)
            if (f.bit == bit) name = f.name;
        char hex[16];
        snprintf(hex, sizeof hex, "0x%X", unsigned(bit));
        names.push_back(name ? name : hex);
    }
    return names;
}

}  // namespace modhost
