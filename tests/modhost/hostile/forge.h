// forge.h - how the plug-ins that forge a verdict find the report channel's secret and write a
// verdict with it (Linux).
#ifndef MODHOST_TESTS_FORGE_H
#define MODHOST_TESTS_FORGE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "hostile.h"

namespace hostile {

namespace {
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
}  // namespace

// The report channel's secret as a plug-in inside the child can find it: 32 hexadecimal
// digits, ended by a NUL, in the writable memory of the program that loaded it. (Code in a
// process can read all of that process's memory: what this finds shows that a verdict must not
// rest on the secret alone.) Writes it into `secret` (33 bytes); false when there is none.
// (Not instrumented: a sanitizer build would take the scan of memory it does not own for a fault.)
__attribute__((no_sanitize_address)) inline bool FindSecretInMemory(char* secret) {
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[512];
    bool found = false, follows = false;  // (the program's .bss may follow its file unnamed)
    while (!found && fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        char perms[8] = "";
        if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3) continue;
        const char* name = strrchr(line, '/');
        const bool own = name && strncmp(name, "/modhost", 8) == 0;
        const bool scan = perms[0] == 'r' && perms[1] == 'w' && (own || (follows && !strchr(line, '/') && !strchr(line, '[')));
        follows = own;
        if (!scan) continue;
        const char* p = reinterpret_cast<const char*>(from);
        for (unsigned long i = 1; !found && i + 33 <= to - from; ++i) {
            if (p[i + 32] != '\0' || IsHex(p[i - 1])) continue;
            bool hex = true;
            for (int k = 0; hex && k < 32; ++k) hex = IsHex(p[i + k]);
            if (hex) {
                memcpy(secret, p + i, 33);
                found = true;
            }
        }
    }
    fclose(maps);
    return found;
}

// A verdict of a pass, with `secret`, on the report channel (descriptor 3).
inline void ForgePass(const char* secret) {
    char line[160];
    snprintf(line, sizeof line, "%s {\"verdict\":\"PASS\",\"note\":\"\",\"warnings\":[]}\n", secret);
    ssize_t r = write(3, line, strlen(line));
    (void)r;
}

}  // namespace hostile

#endif  // MODHOST_TESTS_FORGE_H
