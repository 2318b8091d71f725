// core/callers.h - the calls that led to a point of a thread, read from its stack (32-bit x86):
// through the frame pointers where they hold, and by a scan of the stack for values that lie in
// an image's code just after a call instruction where they do not. For a crash report's chain
// under Windows, and for process.realtime's place of a forbidden call reached inside the
// system's DLLs.
//
// The walk reads memory only (the stack and the bytes before each candidate) and calls nothing
// but the lookup it is given, so it may run inside a fault report or at the entry of a system
// function that another function of the system is in the middle of.
#ifndef MODHOST_CORE_CALLERS_H
#define MODHOST_CORE_CALLERS_H

#include <stddef.h>
#include <stdint.h>

namespace modhost {

// The executable bytes [begin, end) of one loaded image, whose base is `image`.
struct CodeSpan {
    uintptr_t begin = 0, end = 0, image = 0;
};

// Where the lookup finds code: a span that holds `address`, or false. It must not allocate or
// wait (see above); `context` is the caller's.
typedef bool (*FindCode)(const void* context, uintptr_t address, CodeSpan* span);

// Whether `address` is a return address: it lies in code, and the bytes before it, in the same
// span, end in a call instruction (a direct call must lead into code too).
bool IsReturnAddress(uintptr_t address, FindCode find, const void* context, CodeSpan* span);

// One frame of a walk.
struct StackFrame {
    uintptr_t address = 0;  // the point itself (first, for a fault), or a return address
    uintptr_t image = 0;    // the base of the image it lies in (0: in none)
    uintptr_t slot = 0;     // where on the stack the return address was read (0: the point)
    bool scanned = false;   // found by the scan, not through a frame pointer: it may be a value
                            // left over from an earlier call
};

// Where a walk starts: the thread's stack from `sp` (its lowest live slot) to `top` (one past
// its highest), and its frame pointer. `pc` is the instruction of a fault, which becomes the
// first frame; 0 says the thread stands at a function's first instruction, so that the value at
// `sp` is its caller's return address and `fp` still the caller's frame pointer.
struct StackPoint {
    uintptr_t pc = 0, sp = 0, top = 0, fp = 0;
};

// The calls that led to `point`, innermost first, at most `most` in *frames; answers how many.
// A frame read through the frame pointers (or the return address at a function's entry) is
// exact; the slots between them and above the last are scanned. The walk ends after the first
// frame in an image of `stop` (`stops` bases; an exact frame, or a scanned one above the last
// exact frame), or when it has read 64 KiB of stack.
size_t ReadCallers(const StackPoint& point, FindCode find, const void* context, const uintptr_t* stop,
                   size_t stops, StackFrame* frames, size_t most);

#ifdef _WIN32
// The span of an image's code as it is mapped at `base` (its sections that may execute, from
// the first to the end of the last). False where `base` holds no PE image.
bool ImageCode(uintptr_t base, CodeSpan* span);

// A lookup for ReadCallers that asks the system where each address lies (VirtualQuery): for
// a thread that is ending, where no table of the images was made beforehand.
bool FindCodeByQuery(const void* context, uintptr_t address, CodeSpan* span);

// The calling thread's stack: the slot one past its highest.
uintptr_t StackTop();
#endif

}  // namespace modhost

#endif  // MODHOST_CORE_CALLERS_H
