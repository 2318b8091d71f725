// validate/checks.h - the named checks of modhost validate. Each runs alone, in a child process, on a
// freshly loaded plug-in; it takes its random choices from a generator seeded by the run's
// seed and its own name, so that `--only NAME` with the same seed repeats it exactly.
#ifndef MODHOST_VALIDATE_CHECKS_H
#define MODHOST_VALIDATE_CHECKS_H

#include <stdint.h>

#include <random>
#include <string>
#include <vector>

#include "sehost/host.h"

namespace modhost {

// What a check found wrong: what the contract expects and what the plug-in did.
struct CheckFailure {
    std::string expected;
    std::string got;
};

struct CheckContext {
    const sehost::Library& library;
    uint32_t seed;
    int level;  // 1..10: rounds and lengths grow with it
    std::mt19937 rng;
    std::string note;  // shown with a pass: what the check saw (e.g. whether the object slept)
    std::vector<std::string> warnings;  // shown with a pass: what the host takes but a user may trip on

    uint32_t Random(uint32_t lo, uint32_t hi) {  // uniform in [lo, hi]
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    }
    // Reports the step about to be taken (see Step in core/child.h).
    void Step(const std::string& text) const;
    void Warn(const std::string& text) { warnings.push_back(text); }
};

// Throws CheckFailure{expected, got} unless `ok`.
void Expect(bool ok, const std::string& expected, const std::string& got);

// What a check of the library's file alone works with. Such a check runs in modhost itself, not
// in a child: it loads nothing, so no plug-in code runs, and it may start binutils' programs,
// which a child's sandbox forbids.
struct FileContext {
    std::string path;
    std::string note;
    std::vector<std::string> warnings;
    void Warn(const std::string& text) { warnings.push_back(text); }
};

struct CheckInfo {
    const char* name;
    const char* proves;  // what a pass shows
    const char* rule;    // the host's contract it rests on
    void (*run)(CheckContext&);       // in a child, on the loaded plug-in; or
    void (*examine)(FileContext&) = nullptr;  // here, on its file
};

// Every check, in the order validate runs them.
const std::vector<CheckInfo>& AllChecks();

// The generator of check `name` under `seed`.
std::mt19937 CheckGenerator(uint32_t seed, const std::string& name);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_CHECKS_H
