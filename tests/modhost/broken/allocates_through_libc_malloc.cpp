// allocates_through_libc_malloc: every process call takes a scratch buffer from the heap through
// the C library's internal name of malloc (__libc_malloc) and gives it back (__libc_free).
#include <stddef.h>
#include <string.h>

#include "sound_module.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float* in, float* out, int32_t count) override {
        void* scratch = __libc_malloc(64);
        if (scratch) memset(scratch, 0, 64);
        __libc_free(scratch);
        SoundModule::Produce(in, out, count);
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "allocates_through_libc_malloc")
