// The frame's allocation functions: the C heap, null when it is exhausted.
#include "se/se_memory.h"

#include <stdlib.h>

void* se::Allocate(size_t size) { return malloc(size ? size : 1); }

void se::Release(void* p) { free(p); }
