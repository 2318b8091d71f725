// se_assert.h - development assertions of the frame.
//
// SE_ASSERT(expr) reports the expression text, the source file and the line on stderr and
// aborts, in builds whose frame settings turn assertions on (SE_FRAME_ASSERTIONS). Elsewhere it
// compiles to nothing and does not evaluate expr.
#ifndef SE_ASSERT_H
#define SE_ASSERT_H

#include "se/se_config.h"

namespace se {
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);
}

#if SE_FRAME_ASSERTIONS
#define SE_ASSERT(expr) ((expr) ? (void)0 : ::se::AssertionFailed(#expr, __FILE__, __LINE__))
#else
#define SE_ASSERT(expr) ((void)0)
#endif

#endif  // SE_ASSERT_H
