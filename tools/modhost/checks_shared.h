// checks_shared.h - helpers that the checks of several files use.
#ifndef MODHOST_CHECKS_SHARED_H
#define MODHOST_CHECKS_SHARED_H

#include <stdint.h>

#include <string>
#include <vector>

#include "checks.h"

namespace modhost {

// Render lengths grow with the level.
uint32_t RenderLength(const CheckContext& ctx);

// One of the block sizes the processing checks try, at random.
int32_t RandomBlock(CheckContext& ctx);

// The checks of checks_realtime.cpp and checks_status.cpp.
void CheckRealtime(CheckContext& ctx);
void CheckStatusTruth(CheckContext& ctx);

}  // namespace modhost

#endif  // MODHOST_CHECKS_SHARED_H
