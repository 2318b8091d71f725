// validate/validate.h - modhost validate: the named checks of a plug-in, each in a child process.
// What this folder offers the rest of modhost; everything else in it is its own.
#ifndef MODHOST_VALIDATE_VALIDATE_H
#define MODHOST_VALIDATE_VALIDATE_H

#include "core/core.h"

namespace modhost {

AddCommand AddValidateCommand;

}  // namespace modhost

#endif  // MODHOST_VALIDATE_VALIDATE_H
