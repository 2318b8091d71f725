// pin_table_module.cpp - a module with one pin of every kind, declared as one table. "Out" shows
// where each value member stands: In + Float + 10 Int + 100 Bool + 1000 List; a MIDI message
// comes back on "MIDI Out" with its channel replaced by List.
#include "se/se_pins.h"

namespace {

#define PIN_TABLE_PINS(PIN)                                          \
    PIN(AudioIn, PIN_IN, m_in, "In", "1")                            \
    PIN(FloatIn, PIN_FLOAT, m_float, "Float", "0.5")                 \
    PIN(IntIn, PIN_INT, m_int, "Int", "3")                           \
    PIN(BoolIn, PIN_BOOL, m_bool, "Bool", "1")                       \
    PIN(ListIn, PIN_LIST, m_list, "List", "2", "Low,Mid,High")       \
    PIN(MidiIn, PIN_MIDI_IN, "MIDI In")                              \
    PIN(MidiOut, PIN_MIDI_OUT, "MIDI Out")                           \
    PIN(AudioOut, PIN_OUT, m_out, "Out")

class PinTable : public SEModule_base {
public:
    SE_MODULE_PINS(PinTable, PIN_TABLE_PINS)

    void Open() override {
        SEModule_base::Open();
        SetProcessFunction(SE_PROCESS_FUNCTION(PinTable, Show));
    }

    void MidiReceived(uint32_t clock, int32_t message, int32_t) override {
        GetPin(PIN_MIDI_OUT)->TransmitMIDI(clock, se::MidiWithChannel(message, m_list));
    }

    void Show(int32_t start, int32_t count) {
        const float values = m_float + 10.0f * float(m_int) + 100.0f * float(m_bool) + 1000.0f * float(m_list);
        for (int32_t i = start; i < start + count; ++i) m_out[i] = m_in[i] + values;
    }
};

static_assert(PinTable::PIN_IN == 0 && PinTable::PIN_OUT == 7 && PinTable::kPinCount == 8,
              "pin constants count the table's rows");

}  // namespace

SE_MODULE(PinTable, "Pin table", "Test_PinTable", "one pin of every kind")
