// mixer4.cpp - identity, pins, the three process functions and the stream-status decision.
#include "mixer4.h"

#include <limits.h>

#include "mix_short.h"

#include "se/se_plugin.h"

namespace mixer4 {

// A stretch shorter than the kernel's block is mixed by the short mix (mix_short.h), to the same
// bits, without the block loop's set-up or, for AVX, the stack realignment and the state
// clearing; the rest goes to the kernel. The process functions are inlined into the frame's
// trampolines, the functions the host calls, and only choose: each path is a jump, with no
// stack frame of the trampoline's own (a member function is thiscall on Windows, and a call to
// it would copy the arguments). A whole block is tested for first: the short mix's test for a
// single sample costs the kernel's stretches nothing.
template <class K>
MIX_ALWAYS_INLINE void Module::ProcessExponential(int32_t start, int32_t count) {
    if (__builtin_expect(count >= K::kBlock, 1))
        K::Exponential(*this, start, count);
    else
        MixShort<true>(*this, start, count);
}

template <class K>
MIX_ALWAYS_INLINE void Module::ProcessLinear(int32_t start, int32_t count) {
    if (__builtin_expect(count >= K::kBlock, 1))
        K::Linear(*this, start, count);
    else
        MixShort<false>(*this, start, count);
}

template <class K>
void Module::ProcessCountdown(int32_t start, int32_t count) {
    if (count > 0) {
        ProcessExponential<K>(start, count);
        // Keeps falling after the sleep request, but stops at INT_MIN instead of wrapping.
        m_countdown = m_countdown >= INT_MIN + count ? m_countdown - count : INT_MIN;
    }
    if (m_countdown <= 0) RequestSleep();
}

namespace {

const char kName[] = "Vrel_4DudoVed";
const char kAbout[] =
    "Vrel 4-Channel Audio Mixer v1.1.1\n"
    "\n"
    "*All volume inputs (0->10v) are globally switchable between\n"
    "exponential (audio) and linear (dc) response.";

struct PinText {
    const char* name;
    int32_t direction;
    int32_t datatype;
    const char* default_value;   // volts for the streams, a list value for "Response"
    const char* datatype_extra;  // the list of "Response"
};

const PinText kPins[PIN_COUNT] = {
    {"Input 1", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Volume 1", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Input 2", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Volume 2", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Input 3", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Volume 3", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Input 4", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Volume 4", DR_IN, DT_FSAMPLE, "0", nullptr},
    {"Main Vol.", DR_IN, DT_FSAMPLE, "10", nullptr},
    {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
    {"Response", DR_IN, DT_ENUM, "0", "Exponential=0,Linear=1"},
};

template <class K>
constexpr ProcessFunctions On() {
    return ProcessFunctions{SE_PROCESS_FUNCTION(Module, ProcessExponential<K>),
                            SE_PROCESS_FUNCTION(Module, ProcessLinear<K>),
                            SE_PROCESS_FUNCTION(Module, ProcessCountdown<K>)};
}

// Constants: nothing runs when the library loads.
constexpr ProcessFunctions kAvx = On<AvxKernel>();
constexpr ProcessFunctions kSse2 = On<Sse2Kernel>();

}  // namespace

// Every field starts defined: no buffer, the exponential response, no countdown, and the
// kernel settled for the object's life: AVX where the processor and the system have it (see
// mix_kernel.h), SSE2 otherwise. The process functions themselves test nothing. A host
// that binds them all (see Open) overwrites the pin variables before the first block.
Module::Module(SEHostCallback host_callback, int32_t host_handle)
    : SEModule_base(host_callback, host_handle),
      MixBuffers(),  // every buffer address null
      m_response(RESPONSE_EXPONENTIAL),
      m_countdown(0),
      m_process(PickKernelFromEnvironment() == KERNEL_AVX ? &kAvx : &kSse2) {}

Module::~Module() {}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (static_cast<uint32_t>(index) >= PIN_COUNT) return false;
    void* const variables[PIN_COUNT] = {
        &m_input1, &m_volume1, &m_input2, &m_volume2, &m_input3, &m_volume3,
        &m_input4, &m_volume4, &m_main_volume, &m_output, &m_response,
    };
    const PinText& pin = kPins[index];
    properties->name = pin.name;
    properties->direction = pin.direction;
    properties->datatype = pin.datatype;
    properties->default_value = pin.default_value;
    properties->datatype_extra = pin.datatype_extra;
    properties->variable_address = variables[index];
    return true;
}

void Module::Open() {
    SEModule_base::Open();
    // A host that kept fewer pins than the mixer describes never bound some of its variables:
    // the mixer then mixes nothing and touches no buffer.
    if (PinCount() < PIN_COUNT) {
        SetProcessFunction(SE_PROCESS_FUNCTION(SEModule_base, ProcessNothing));
        return;
    }
    // Until the first status change the mix is exponential, whatever "Response" holds.
    SetProcessFunction(m_process->exponential);
}

bool Module::NoneStreaming(int32_t first, int32_t last, int32_t step) {
    for (int32_t i = first; i <= last; i += step)
        if (GetPin(i)->m_status >= ST_STREAMING) return false;
    return true;
}

bool Module::AllZero(int32_t first, int32_t last, int32_t step) {
    for (int32_t i = first; i <= last; i += step)
        if (!(GetPin(i)->CurrentValue() == 0.0f)) return false;  // -0.0 is zero, NaN is not
    return true;
}

void Module::PinStatusChanged(SEPin*) {
    // Without all its pins the mixer has nothing to decide (see Open).
    if (PinCount() < PIN_COUNT) return;

    int32_t s = ST_STATIC;
    for (int32_t i = PN_INPUT1; i <= PN_MAIN_VOLUME; ++i)
        if (GetPin(i)->m_status > s) s = GetPin(i)->m_status;
    // A status above ST_STREAMING from the host counts as streaming (as the silence tests
    // count it); only the three codes ever reach the host.
    if (s > ST_STREAMING) s = ST_STREAMING;

    // A settled zero on all inputs, on the main volume or on all channel volumes silences the
    // output whatever else streams. Values are read only for settled pins.
    if ((NoneStreaming(PN_INPUT1, PN_INPUT4, 2) && AllZero(PN_INPUT1, PN_INPUT4, 2)) ||
        (NoneStreaming(PN_MAIN_VOLUME, PN_MAIN_VOLUME, 1) &&
         AllZero(PN_MAIN_VOLUME, PN_MAIN_VOLUME, 1)) ||
        (NoneStreaming(PN_VOLUME1, PN_VOLUME4, 2) && AllZero(PN_VOLUME1, PN_VOLUME4, 2)))
        s = ST_ONCE;

    GetPin(PN_OUTPUT)->TransmitStatus(SampleClock(), s);

    if (s < ST_STREAMING) {
        m_countdown = BlockSize();
        SetProcessFunction(m_process->countdown);
    } else if (m_response == RESPONSE_EXPONENTIAL) {
        SetProcessFunction(m_process->exponential);
    } else if (m_response == RESPONSE_LINEAR) {
        SetProcessFunction(m_process->linear);
    } else if (se::SameHandle(ProcessFunction(), m_process->countdown)) {
        // Any other "Response" value keeps the current mix; but the countdown would ask for
        // sleep while the host was just told that "Output" streams, so it gives way to the
        // exponential mix, the one the mixer starts with whatever "Response" holds.
        SetProcessFunction(m_process->exponential);
    }
}

}  // namespace mixer4

namespace se {

void FillProperties(SEModuleProperties* properties) {
    properties->name = mixer4::kName;
    properties->id = mixer4::kName;
    properties->about = mixer4::kAbout;
}

SEModule_base* CreateModule(SEHostCallback host_callback, int32_t host_handle) {
    return New<mixer4::Module>(host_callback, host_handle);
}

}  // namespace se
