// SEPin.h - one pin of a DSP module on the DSP side.
//
// The module's base Open creates one SEPin per pin that the host counts, in one array owned by
// the module, and binds each from the module's own descriptions (SEPin::Init). A pin knows its
// module, its index, its datatype, where its value lives and its current stream status.
#ifndef SE_SEPIN_H
#define SE_SEPIN_H

#include <stdint.h>

#include "se/se_abi.h"
#include "se/se_memory.h"

class SEModule_base;

class SEPin {
public:
    // An unbound pin: no module, index -1, ST_STATIC, datatype -1, no variable. Pins that no
    // description binds keep this state; every operation on them is harmless (see below).
    SEPin();
    virtual ~SEPin();

    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;
    SE_ALLOCATED_HERE  // (pins live in their module's array; see SEModule_base's Open)

    // Binds the pin. variable is the description's variable_address (null allowed); without
    // one the pin's own m_storage serves by datatype (DT_FSAMPLE asks the host for the buffer).
    void Init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);

    // Stores a new input status and calls the module's PinStatusChanged with this pin; an
    // ST_ONCE turns back into ST_STATIC after that call. An unbound pin only stores it.
    void ReceiveStatus(int32_t status);

    // HC_SET_PIN_STATUS for this pin from sampleclock on. Sends every time; stores nothing.
    void TransmitStatus(uint32_t sampleclock, int32_t status);

    // HC_SEND_MIDI of one message word from this pin at sampleclock (>= SampleClock()).
    void TransmitMIDI(uint32_t sampleclock, int32_t message);

    // The sample of this stream pin's buffer at the current sample clock (two host calls).
    // 0.0 for a pin without a variable or a buffer, and for a clock that lies outside the
    // buffer (clock - start clock >= BlockSize()).
    float CurrentValue();

    int32_t Index() const { return m_index; }
    int32_t Status() const { return m_status; }
    int32_t Datatype() const { return m_datatype; }
    void* Variable() const { return m_variable; }
    SEModule_base* Module() const { return m_module; }

    // Members are public so that modules may read m_status of their pins directly.
    void* m_variable;         // the plug-in's variable, &m_storage, or null
    SEModule_base* m_module;  // owning module, not owned; null while unbound
    int32_t m_index;          // pin index towards the host; -1 while unbound
    int32_t m_status;         // current stream status (ST_ code)
    int32_t m_datatype;       // DT_ code; -1 while unbound
    union {
        int16_t as_enum;
        uint8_t as_bool;
        float as_float;
        int32_t as_int;
        float* as_buffer;
        uint32_t raw;
    } m_storage;              // the pin's own variable when the description names none
};

static_assert(sizeof(SEPin::m_storage) == 4, "pin storage is one 32-bit word");

#endif  // SE_SEPIN_H
