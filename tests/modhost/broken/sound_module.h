// sound_module.h - a small module that keeps every rule validate checks: "Out" is "In" at
// half gain (or full, by the list pin "Gain"), and every message on "MIDI In" leaves "MIDI
// Out" at its own clock. Each broken plug-in in this folder derives from it and breaks one
// rule, the one its name says.
#ifndef MODHOST_TESTS_SOUND_MODULE_H
#define MODHOST_TESTS_SOUND_MODULE_H

#include <stdint.h>

#include "se/se_plugin.h"

namespace broken {

enum { PIN_IN, PIN_OUT, PIN_MIDI_IN, PIN_MIDI_OUT, PIN_GAIN, PIN_COUNT };

class SoundModule : public SEModule_base {
public:
    SoundModule(SEHostCallback host_callback, int32_t host_handle)
        : SEModule_base(host_callback, host_handle) {}

    void Open() override {
        SEModule_base::Open();
        m_midi_out = PinCount() > PIN_MIDI_OUT ? GetPin(PIN_MIDI_OUT) : nullptr;
        SetProcessFunction(SE_PROCESS_FUNCTION(SoundModule, Process));
    }

    bool DescribePin(int32_t index, SEPinProperties* p) override {
        static const char* const kNames[PIN_COUNT] = {"In", "Out", "MIDI In", "MIDI Out", "Gain"};
        if (index < 0 || index >= PIN_COUNT) return false;
        p->name = kNames[index];
        p->direction = index == PIN_OUT || index == PIN_MIDI_OUT ? DR_OUT : DR_IN;
        switch (index) {
            case PIN_IN: p->variable_address = &m_in; p->datatype = DT_FSAMPLE; p->default_value = "0"; break;
            case PIN_OUT: p->variable_address = &m_out; p->datatype = DT_FSAMPLE; break;
            case PIN_GAIN:
                p->variable_address = &m_gain;
                p->datatype = DT_ENUM;
                p->datatype_extra = "Half,Full";
                p->default_value = GainDefault();
                break;
            default: p->datatype = DT_MIDI; break;
        }
        return true;
    }

    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t) override {
        if (m_midi_out) m_midi_out->TransmitMIDI(sampleclock, message);
    }

    void Process(int32_t start, int32_t count) { Produce(m_in + start, m_out + start, count); }

    // The samples of one process call.
    virtual void Produce(const float* in, float* out, int32_t count) {
        const float gain = m_gain ? 1.0f : 0.5f;
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * gain;
    }

    virtual const char* GainDefault() const { return "0"; }

protected:
    float* m_in = nullptr;       // "In": the host's buffer
    float* m_out = nullptr;      // "Out": the host's buffer
    int16_t m_gain = 0;          // "Gain": 0 half, 1 full
    SEPin* m_midi_out = nullptr; // "MIDI Out", when the host counted it
};

}  // namespace broken

// The plug-in's properties and its module class; nothing else is needed.
#define BROKEN_PLUGIN(Class, Name)                                                   \
    void se::FillProperties(SEModuleProperties* p) {                                 \
        p->name = Name;                                                              \
        p->id = "modhost_test_" Name;                                                \
        p->about = "A test plug-in with one defect: " Name;                          \
    }                                                                                \
    SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) { \
        return se::New<Class>(host_callback, host_handle);                           \
    }

#endif  // MODHOST_TESTS_SOUND_MODULE_H
