// chanmap.h - the MIDI channel mapper and its GUI object.
//
// Every message that reaches "MIDI In" leaves "MIDI Out" at the same sample clock. In a channel
// message the channel nibble is rewritten through a sixteen-entry table that the user edits as
// the list pins "Channel 1 to" ... "Channel 16 to"; a source channel set to "OFF" is dropped.
// System messages (low byte 0xF0 and above) always pass, and with "Mapping Active" off every
// message passes unchanged. The module does no audio work: its process function only asks the
// host for sleep.
#ifndef CHANMAP_CHANMAP_H
#define CHANMAP_CHANMAP_H

#include <stdint.h>

#include "chanmap_pins.h"
#include "se/SEGUI_base.h"
#include "se/SEModule_base.h"

namespace chanmap {

// Table entry that drops the source channel ("OFF").
const int16_t CHANNEL_OFF = -1;

class Module : public SEModule_base {
public:
    Module(SEHostCallback host_callback, int32_t host_handle);
    ~Module() override;

    void PinStatusChanged(SEPin* pin) override;
    void Open() override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t extra) override;

    // The process function: asks the host for sleep every time it runs.
    void ProcessSleep(int32_t start, int32_t count);

private:
    int16_t m_channel_map[16];  // entry n: target nibble for source channel n, or -1 (drop);
                                // the variable of pin n, written by the host
    SEPin* m_midi_out;          // "MIDI Out" in the frame's pin array (not owned), or null
                                // when the host counted no such pin
    int16_t m_mapping_active;   // variable of "Mapping Active": 0 off, anything else on
};

// The GUI object: every hook keeps the frame's default, so it answers every opcode and does
// nothing.
class GuiModule : public SEGUI_base {
public:
    GuiModule(SEHostCallback host_callback, int32_t host_handle);
    ~GuiModule() override;
};

}  // namespace chanmap

#endif  // CHANMAP_CHANMAP_H
