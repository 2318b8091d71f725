// new/new.h - modhost new: a module project on the installed SDK (in the Linux modhost only).
// What this folder offers the rest of modhost; everything else in it is its own.
#ifndef MODHOST_NEW_NEW_H
#define MODHOST_NEW_NEW_H

#include "core/core.h"

namespace modhost {

AddCommand AddNewCommand;

}  // namespace modhost

#endif  // MODHOST_NEW_NEW_H
