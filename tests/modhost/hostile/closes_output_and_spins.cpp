// closes_output_and_spins: its first process call closes its standard output and error and
// then never returns.
#include "../broken/sound_module.h"
#include "hostile.h"

namespace {
class Module : public broken::SoundModule {
public:
    using SoundModule::SoundModule;
    void Produce(const float*, float*, int32_t) override {
#ifdef _WIN32
        CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
#else
        close(1);
        close(2);
#endif
        for (volatile unsigned n = 0;; n = n + 1) {
        }
    }
};
}  // namespace

BROKEN_PLUGIN(Module, "closes_output_and_spins")
