// info/info.h - modhost info: a plug-in's properties, object types and pin table, as text or JSON.
// What this folder offers the rest of modhost; everything else in it is its own.
#ifndef MODHOST_INFO_INFO_H
#define MODHOST_INFO_INFO_H

#include "core/core.h"

namespace modhost {

AddCommand AddInfoCommand;

}  // namespace modhost

#endif  // MODHOST_INFO_INFO_H
