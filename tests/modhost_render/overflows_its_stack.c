/* overflows_its_stack.c - defect: once the sample clock passes 1000 (after its first blocks),
 * its process function recurses without end and overflows its thread's stack. For render's
 * child process on both platforms: status 6, one line naming the fault, no file. */
#include "mid_render_defect.h"

static __attribute__((noinline)) int Deeper(int n) {
    volatile char room[4096];
    room[n % 4096] = (char)n;
    if (n > (1 << 30)) return n; /* never: the stack runs out first */
    return Deeper(n + 1) + room[(n * 7) % 4096];
}

static void Defect(void) { Deeper(0); }
