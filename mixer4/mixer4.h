// mixer4.h - the four-channel audio mixer.
//
// Four audio inputs, each scaled by its own volume input, are summed and scaled by a main
// volume into one output. "Response" switches every volume input, the main volume included,
// between an exponential (squared) and a linear response. The mixer follows the stream status
// of its nine inputs: once the output is settled or silent it mixes one more block's worth of
// samples and asks the host to let it sleep.
#ifndef MIXER4_MIXER4_H
#define MIXER4_MIXER4_H

#include <stdint.h>

#include "mix_kernel.h"
#include "mixer4_pins.h"
#include "se/SEModule_base.h"

namespace mixer4 {

// Values of the "Response" list.
enum { RESPONSE_EXPONENTIAL = 0, RESPONSE_LINEAR = 1 };

// The three process functions on one kernel.
struct ProcessFunctions {
    SEProcessFunctionHandle exponential, linear, countdown;
};

// The pin variables m_input1 ... m_output, the host's buffer addresses, are those of the
// MixBuffers base: the kernels take them as they are.
class Module : public SEModule_base, private MixBuffers {
public:
    Module(SEHostCallback host_callback, int32_t host_handle);
    ~Module() override;
    void PinStatusChanged(SEPin* pin) override;
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;

    // Process functions, selected through SetProcessFunction, each on the mixing kernel K
    // (Sse2Kernel or AvxKernel); which kernel the handles name is settled when the object
    // is made.
    template <class K>
    void ProcessExponential(int32_t start, int32_t count);
    template <class K>
    void ProcessLinear(int32_t start, int32_t count);
    template <class K>
    void ProcessCountdown(int32_t start, int32_t count);

private:
    bool NoneStreaming(int32_t first, int32_t last, int32_t step);
    bool AllZero(int32_t first, int32_t last, int32_t step);

    // The last pin variable, after MixBuffers' ten; the host writes the list value.
    int16_t m_response;    // "Response": 0 exponential, 1 linear
    // Samples ProcessCountdown still mixes before it asks for sleep; set by PinStatusChanged.
    int32_t m_countdown;
    // The process functions on the kernel picked for this object (kept for its life).
    const ProcessFunctions* m_process;
};

}  // namespace mixer4

#endif  // MIXER4_MIXER4_H
