// SEPin: binding, stream status in both directions, MIDI out and the current input value.
#include "se/SEPin.h"

#include "se/SEModule_base.h"

SEPin::SEPin()
    : m_variable(nullptr), m_module(nullptr), m_index(-1), m_status(ST_STATIC), m_datatype(-1) {
    m_storage.raw = 0;
}

SEPin::~SEPin() {}

void SEPin::Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_variable = variable;
    m_status = ST_STATIC;
    m_storage.raw = 0;
    if (variable) return;  // the host keeps the plug-in's variable current itself

    switch (datatype) {
    case DT_ENUM:
        m_storage.as_enum = 0;
        break;
    case DT_BOOL:
        m_storage.as_bool = 0;
        break;
    case DT_FSAMPLE:
        m_storage.as_buffer = reinterpret_cast<float*>(
            static_cast<intptr_t>(module->CallHost(HC_GET_PIN_BUFFER, index)));
        break;
    case DT_FLOAT:
        m_storage.as_float = 0.0f;
        break;
    case DT_INT:
        m_storage.as_int = 0;
        break;
    default:
        return;  // no value of its own: m_variable stays null
    }
    m_variable = &m_storage;
}

void SEPin::ReceiveStatus(int32_t status) {
    m_status = status;
    if (m_module) m_module->PinStatusChanged(this);
    if (status == ST_ONCE) m_status = ST_STATIC;
}

void SEPin::TransmitStatus(uint32_t sampleclock, int32_t status) {
    if (!m_module) return;
    m_module->CallHost(HC_SET_PIN_STATUS, m_index, status,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(sampleclock)));
}

void SEPin::TransmitMIDI(uint32_t sampleclock, int32_t message) {
    if (!m_module) return;
    SE_ASSERT(sampleclock >= m_module->SampleClock());
    m_module->CallHost(HC_SEND_MIDI, m_index, message,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(sampleclock)));
}

float SEPin::CurrentValue() {
    if (!m_module || !m_variable) return 0.0f;
    const uint32_t start = static_cast<uint32_t>(m_module->CallHost(HC_GET_BUFFER_START_CLOCK, m_index));
    const uint32_t now = m_module->SampleClock();
    const float* buffer = *static_cast<float* const*>(m_variable);
    // The buffer holds the block size the host set: a clock outside it, or no buffer at all,
    // has no sample to read.
    const int32_t size = m_module->BlockSize();
    if (!buffer || size <= 0 || now - start >= static_cast<uint32_t>(size)) return 0.0f;
    return buffer[now - start];
}
