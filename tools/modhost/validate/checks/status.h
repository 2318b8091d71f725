// validate/checks/status.h - the rule of process.status_truth, on its own.
#ifndef MODHOST_VALIDATE_CHECKS_STATUS_H
#define MODHOST_VALIDATE_CHECKS_STATUS_H

#include <string>
#include <vector>

#include "sehost/host.h"

namespace modhost {

// The first change in an output's samples (one per clock from 0) inside a stretch where the
// status announced for it says the output holds, as a text for the failure, or "". A notice
// holds from its clock to the next notice's (at equal clocks the later one sent wins);
// ST_ONCE allows the change at its own clock and none after it, ST_STATIC none at its clock
// (past clock 0) or after it; any other status, and the time before the first notice, allow
// everything.
std::string FirstUntruth(std::vector<sehost::StatusNotice> notices, const std::vector<float>& samples);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_CHECKS_STATUS_H
