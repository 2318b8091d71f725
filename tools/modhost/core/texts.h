// core/texts.h - the texts every command reads and prints: numbers and times given on the
// command line, pin names and the words for a pin's direction, type and flags, and what a
// plug-in says made safe for a terminal.
#ifndef MODHOST_CORE_TEXTS_H
#define MODHOST_CORE_TEXTS_H

#include <stdint.h>

#include <string>

#include <nlohmann/json.hpp>

#include "se/se_abi.h"

namespace modhost {

// A number given on the command line: the whole text, finite, no leading blank.
bool ParseNumber(const std::string& text, double* v);

// A time given on the command line, in seconds ("0.35", "2", ".5", "1.5e-3"; no sign but an
// exponent's), as a sample clock at `rate`: the exact decimal value times the rate, rounded to
// the nearest integer, halves upwards (as a MIDI tick's clock is). A clock past what 64 bits
// hold answers UINT64_MAX. False when the text is no such time.
bool ParseTime(const std::string& text, uint32_t rate, uint64_t* clock);

// A pin name as every command shows it and takes it: as it is when it is a plain word of
// printable characters, otherwise in double quotes with \" and \\ escaped ("Main Vol.").
std::string QuoteName(const std::string& name);

// A text that came from a plug-in, safe to print on a terminal: control characters (C0, DEL
// and the C1 range in UTF-8), line ends included, as \xNN.
std::string Printable(const std::string& text);

// "in", "out", or "unknown (N)".
std::string DirectionName(int32_t direction);
// "enum", "midi", "bool", "fsample", "float", "int", or "unknown (N)".
std::string DatatypeName(int32_t datatype);
// The names of the set IO_ flags, in bit order; an unknown bit as "0x...".
nlohmann::json FlagNames(uint32_t flags);
// The flag bits of this kind of plug-in.
constexpr uint32_t kKnownFlags =
    IO_REPEATABLE | IO_PRIVATE | IO_UI_COMMUNICATION | IO_UI_AND_DSP | IO_PATCH_STORE;

}  // namespace modhost

#endif  // MODHOST_CORE_TEXTS_H
