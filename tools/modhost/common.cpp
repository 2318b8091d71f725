// common.cpp - what every command shares: error lines, loading a plug-in, quoting.
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

#include "commands.h"

namespace modhost {

int Fail(int status, const std::string& message) {
    fprintf(stderr, "modhost: %s\n", message.c_str());
    return status;
}

namespace {

// A hint for a library of the other platform: its first bytes tell which one it is.
std::string OtherPlatformHint(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    if (file.gcount() < 2) return "";
#ifdef _WIN32
    if (file.gcount() == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return " (an ELF file, the Linux format: check it with the Linux modhost)";
#else
    if (head[0] == 'M' && head[1] == 'Z')
        return " (a Windows executable image: a .dll is checked with modhost.exe under Wine)";
#endif
    return "";
}

}  // namespace

std::unique_ptr<sehost::Library> LoadPlugin(const std::string& path, int* status) {
    sehost::LoadError error = sehost::LoadError::None;
    std::string message;
    auto library = sehost::Library::Open(path, &error, &message);
    if (library) return library;
    switch (error) {
        case sehost::LoadError::NoSuchFile: *status = kExitNoFile; break;
        case sehost::LoadError::NotSharedLibrary:
            *status = kExitNotPlugin;
            message += OtherPlatformHint(path);
            break;
        case sehost::LoadError::WrongArchitecture:
        case sehost::LoadError::MissingEntryPoint: *status = kExitNotPlugin; break;
        default: {
            // The loader refused a file of the right kind; an unreadable one is a file error.
            std::ifstream file(path, std::ios::binary);
            *status = file ? kExitNotPlugin : kExitNoFile;
            break;
        }
    }
    Fail(*status, message);
    return nullptr;
}

bool ParseNumber(const std::string& text, double* v) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    *v = strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*v);
}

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
        for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i)
            e = std::min(e * 10 + (text[i] - '0'), 1000000L);
        if (i == first) return false;
        exponent += negative ? -e : e;
    }
    if (i != text.size()) return false;

    // digits x rate, exactly, as decimal digits.
    std::string product(digits.size() + 10, '0');
    uint64_t carry = 0;
    for (size_t k = digits.size(), at = product.size(); at-- > 0;) {
        const uint64_t d = k > 0 ? uint64_t(digits[--k] - '0') : 0;
        const uint64_t v = d * rate + carry;
        product[at] = char('0' + v % 10);
        carry = v / 10;
    }
    product.erase(0, std::min(product.find_first_not_of('0'), product.size()));
    // The whole part: the product without its last -exponent digits; the first digit cut
    // off decides the rounding.
    const long whole = long(product.size()) + exponent;
    if (whole > 20) return *clock = UINT64_MAX, true;
    uint64_t value = 0;
    for (long k = 0; k < whole; ++k) {
        const uint64_t d = k < long(product.size()) ? uint64_t(product[size_t(k)] - '0') : 0;
        if (value > (UINT64_MAX - d) / 10) return *clock = UINT64_MAX, true;
        value = value * 10 + d;
    }
    const bool up = whole >= 0 && whole < long(product.size()) && product[size_t(whole)] >= '5';
    *clock = up && value < UINT64_MAX ? value + 1 : value;
    return true;
}

namespace {
std::string g_program = "modhost";
}

void SetProgram(const char* argv0) {
    if (argv0 && *argv0) g_program = argv0;
}

const std::string& Program() { return g_program; }

namespace {
std::vector<std::string> g_arguments;
}

void SetArguments(int argc, char** argv) { g_arguments.assign(argv, argv + argc); }

const std::vector<std::string>& Arguments() { return g_arguments; }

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

std::string ShellQuote(const std::string& arg) {
    bool plain = !arg.empty();
    for (char c : arg)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' ||
              c == '_' || c == ':' || c == '=' || c == '+' || c == ',' || c == '\\'))
            plain = false;
    if (plain) return arg;
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace modhost
