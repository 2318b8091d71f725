// bench/bench.h - modhost bench: a module's cost per process call against the real-time budget,
// at its busiest settings, awake and asleep. What this folder offers the rest of modhost;
// everything else in it is its own.
#ifndef MODHOST_BENCH_BENCH_H
#define MODHOST_BENCH_BENCH_H

#include "core/core.h"

namespace modhost {

AddCommand AddBenchCommand;

}  // namespace modhost

#endif  // MODHOST_BENCH_BENCH_H
