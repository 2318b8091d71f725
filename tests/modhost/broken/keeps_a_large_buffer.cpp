// keeps_a_large_buffer: no defect. Each object holds 64 KiB from its making to its MD_CLOSE,
// as a delay line would, so a host that unloads the library without closing its objects
// first loses that much with every load.
#include <stdlib.h>
#include <string.h>

#include "sound_module.h"

namespace {
const size_t kBytes = 65536;

class Module : public broken::SoundModule {
public:
    Module(SEHostCallback host_callback, int32_t host_handle)
        : SoundModule(host_callback, host_handle), m_buffer(static_cast<char*>(malloc(kBytes))) {
        if (m_buffer) memset(m_buffer, 1, kBytes);
    }
    ~Module() override { free(m_buffer); }

private:
    char* m_buffer;
};
}  // namespace

BROKEN_PLUGIN(Module, "keeps_a_large_buffer")
