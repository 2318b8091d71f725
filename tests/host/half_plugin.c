/* half_plugin.c - a library that exports getModuleProperties but no makeModule. */
#include "se/se_abi.h"

SE_EXPORT int32_t SE_CALL getModuleProperties(int32_t index, SEModuleProperties *p) {
    (void)p;
    return index == 0;
}
