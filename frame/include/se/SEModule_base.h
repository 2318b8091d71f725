// SEModule_base.h - base class of every DSP module.
//
// A module derives from SEModule_base, overrides the virtual operations it needs, and names
// its process functions with SE_PROCESS_FUNCTION(Class, Member). The base owns the record that
// the host holds, turns the host's dispatcher opcodes into virtual calls, creates the pins at
// Open, delivers events and wraps the host callback.
//
// The life of one object, in the order the host calls it (calls never overlap):
//   1. makeModule(0, 1, callback, handle): se::CreateModule constructs the module. The record
//      is valid from here; the constructor calls nothing of the host.
//   2. Before Open, in any order and any number: MD_DESCRIBE_PIN (DescribePin),
//      MD_SET_SAMPLE_RATE, MD_SET_BLOCK_SIZE, MD_NOTIFY, MD_CUSTOM, MD_PROCESS_FUNCTION_INFO.
//   3. MD_OPEN, once: Open. The base Open asks HC_GET_TOTAL_PIN_COUNT, creates the pins from
//      the descriptions (HC_GET_PIN_BUFFER for streams without a variable); the module's Open
//      then selects its first process function (HC_PROCESS_FUNCTION_CHANGED).
//   4. Running: the record's process_function for each stretch of samples, and between them
//      event_function for each event at its sample clock (HandleEvent: PinStatusChanged,
//      MidiReceived, a carried function). These may call the host: HC_GET_SAMPLE_CLOCK,
//      HC_SET_PIN_STATUS, HC_SEND_MIDI, HC_GET_BUFFER_START_CLOCK, HC_SLEEP (process calls),
//      HC_PROCESS_FUNCTION_CHANGED. The opcodes of step 2 may still come between them.
//   5. MD_CLOSE, last (also straight after step 2): Close, then the object destroys itself,
//      pins and record with it. Nothing of it may be used afterwards, nor may it call the host.
#ifndef SE_SEMODULE_BASE_H
#define SE_SEMODULE_BASE_H

#include <stdint.h>

#include "se/SEPin.h"
#include "se/se_abi.h"
#include "se/se_assert.h"
#include "se/se_config.h"
#include "se/se_memory.h"

class SEModule_base;

// A function carried by an EV_RUN_FUNCTION event: runs on the module that receives it.
typedef void(SE_CALL* SERunFunction)(SEModule_base* module);

// Names a process function towards the host: the entry word (a plain function taking the
// object) followed by words that are zero for every process function of this frame.
struct SEProcessFunctionHandle {
    SEProcessFunction entry;                     // what the record's process_function receives
    uint32_t extra[SE_FRAME_HANDLE_WORDS - 1];   // always zero
};
static_assert(sizeof(SEProcessFunctionHandle) == 4 * SE_FRAME_HANDLE_WORDS,
              "a process-function handle is a row of 32-bit words");

namespace se {

// Plain function for the record that calls member function F of module class M.
// (The libraries are built without exceptions: nothing can cross the boundary.)
template <class M, void (M::*F)(int32_t, int32_t)>
void SE_CALL ProcessTrampoline(void* object, int32_t start, int32_t count) {
    (static_cast<M*>(static_cast<SEModule_base*>(object))->*F)(start, count);
}

// A constant: tables of handles need no code at load.
template <class M, void (M::*F)(int32_t, int32_t)>
constexpr SEProcessFunctionHandle MakeProcessHandle() {
    return SEProcessFunctionHandle{&ProcessTrampoline<M, F>, {}};
}

// Plain function for an EV_RUN_FUNCTION event that calls member function F of module class M.
template <class M, void (M::*F)()>
void SE_CALL RunTrampoline(SEModule_base* module) {
    (static_cast<M*>(module)->*F)();
}

bool SameHandle(const SEProcessFunctionHandle& a, const SEProcessFunctionHandle& b);

}  // namespace se

#define SE_PROCESS_FUNCTION(Class, Member) (::se::MakeProcessHandle<Class, &Class::Member>())
#define SE_RUN_FUNCTION(Class, Member) (&::se::RunTrampoline<Class, &Class::Member>)

class SEModule_base {
public:
    SEModule_base(SEHostCallback host_callback, int32_t host_handle);

    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;
    SE_ALLOCATED_HERE  // new answers null when there is no memory

    // ---- virtual operations, in the order of the virtual table ----
    virtual ~SEModule_base();                      // destroys the pins and their array
    virtual void PinStatusChanged(SEPin* pin);     // an input pin's status changed
    virtual void HandleEvent(SEEvent* e);          // delivers one event
    virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer,
                             float option);        // the MD_ opcodes
    virtual void Open();                           // creates the pins; call it first
    virtual void Close();
    virtual void SpareHook(int32_t a, int32_t b);
    virtual void SetSampleRate(float rate);
    virtual void SetBlockSize(int32_t size);
    virtual float SampleRate();
    virtual int32_t BlockSize();
    virtual bool DescribePin(int32_t index, SEPinProperties* properties);
    virtual bool SpareQuery1(int32_t a);
    virtual bool SpareQuery2(int32_t a);
    virtual void Notify();
    virtual void NotifyWithIndex(int32_t index);
    virtual void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra);
    virtual void CustomCall(int32_t value, int32_t index, void* pointer);

    // ---- helpers ----
    // Calls the host with this object's record; 0 without a callback.
    int32_t CallHost(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f);
    uint32_t SampleClock();   // HC_GET_SAMPLE_CLOCK
    void RequestSleep();      // HC_SLEEP
    // Selects a process function; tells the host only when the handle differs.
    void SetProcessFunction(const SEProcessFunctionHandle& handle);
    // The pin of that index; requires the pin array; the index is not checked.
    SEPin* GetPin(int32_t index) {
        SE_ASSERT(m_pins != 0);
        return &m_pins[index];
    }

    SEModuleRecord* Record() { return &m_record; }
    const SEProcessFunctionHandle& ProcessFunction() const { return m_process_function; }
    // Number of pins in m_pins: 0 until Open, and 0 when the host counted none. Open creates
    // only pins that a description binds: at most the host's count, fewer when the module
    // describes fewer and its last description does not repeat. Also 0 when there was no
    // memory for them: the module then has no pins and must stay inert.
    int32_t PinCount() const { return m_pin_count; }

    // The frame's own process function: does nothing.
    void ProcessNothing(int32_t start, int32_t count);

protected:
    SEHostCallback m_host_callback;              // the host's callback; may be null
    SEModuleRecord m_record;                     // the record the host holds
    float m_sample_rate;                         // 44100.0 until the host sets it
    int32_t m_block_size;                        // 1024 until the host sets it
    SEPin* m_pins;                               // owned pin array, or null
    SEProcessFunctionHandle m_process_function;  // the current process function

private:
    void CreatePins();
    void DestroyPins();

    int32_t m_pin_count;                         // pins in m_pins (0 while it is null)
    bool m_opened;                               // MD_OPEN has run; events count from then on
};

#endif  // SE_SEMODULE_BASE_H
