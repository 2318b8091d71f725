// info.h - what modhost learns of a plug-in without running it: its properties, the object
// types it offers and its pin table. validate and render read the same table.
#ifndef MODHOST_INFO_H
#define MODHOST_INFO_H

#include <stdint.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sehost/host.h"

namespace modhost {

// "in", "out", or "unknown (N)".
std::string DirectionName(int32_t direction);
// "enum", "midi", "bool", "fsample", "float", "int", or "unknown (N)".
std::string DatatypeName(int32_t datatype);
// The names of the set IO_ flags, in bit order; an unknown bit as "0x...".
nlohmann::json FlagNames(uint32_t flags);
// The flag bits of this kind of plug-in.
constexpr uint32_t kKnownFlags =
    IO_REPEATABLE | IO_PRIVATE | IO_UI_COMMUNICATION | IO_UI_AND_DSP | IO_PATCH_STORE;

// Calls the plug-in: getModuleProperties(0), makeModule for object types 1 and 2, the pin
// descriptions. Answers the JSON object that `modhost info --json` prints, or null with
// *error set when the plug-in does not answer as a plug-in must (no module 0, no object).
nlohmann::json DescribePlugin(const sehost::Library& library, std::string* error);

}  // namespace modhost

#endif  // MODHOST_INFO_H
