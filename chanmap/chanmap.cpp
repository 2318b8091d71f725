// The channel mapper: identity, pins, and the remapping of each MIDI message.
#include "chanmap.h"

#include "se/se_plugin.h"

namespace chanmap {
namespace {

const char kName[] = "Dax_Zozi_Zodazez_Aduzed";
const char kId[] = "Zozi_Zodazez_Aduzed_Dax2005";
const char kAbout[] =
    "Midi Channel Mapping\n"
    "Ver:2.90\n"
    "\n"
    "All 16 'Source' midi channels can be re-mapped to a different 'Target' channel\n"
    "Conflicts can occur if you map two or more source channels to the same target channel\n"
    "To disable a source channel set it to OFF\n"
    "\n"
    "Mapping Active: When set to OFF all midi channel data passes through unaffected";

const char* const kChannelNames[16] = {
    "Channel 1 to",  "Channel 2 to",  "Channel 3 to",  "Channel 4 to",
    "Channel 5 to",  "Channel 6 to",  "Channel 7 to",  "Channel 8 to",
    "Channel 9 to",  "Channel 10 to", "Channel 11 to", "Channel 12 to",
    "Channel 13 to", "Channel 14 to", "Channel 15 to", "Channel 16 to"};

// Default of the pin for source channel k is the value k-1: each channel maps to itself.
const char* const kChannelDefaults[16] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                          "8", "9", "10", "11", "12", "13", "14", "15"};

// "OFF" is -1; the labels 1 to 16 that follow are the channel nibbles 0 to 15.
const char kChannelList[] = "OFF=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
const char kOnOffList[] = "OFF,ON";

}  // namespace

Module::Module(SEHostCallback host_callback, int32_t host_handle)
    : SEModule_base(host_callback, host_handle), m_midi_out(nullptr), m_mapping_active(1) {
    for (int16_t n = 0; n < 16; ++n) m_channel_map[n] = n;
}

Module::~Module() {}

void Module::PinStatusChanged(SEPin*) {}

void Module::Open() {
    SEModule_base::Open();
    // "MIDI Out" exists only when the host counted it; otherwise messages are dropped.
    m_midi_out = nullptr;
    if (PinCount() > PIN_MIDI_OUT) {
        SEPin* pin = GetPin(PIN_MIDI_OUT);
        if (pin->m_module == this && pin->m_index == PIN_MIDI_OUT && pin->m_datatype == DT_MIDI)
            m_midi_out = pin;
    }
    SetProcessFunction(SE_PROCESS_FUNCTION(Module, ProcessSleep));
}

bool Module::DescribePin(int32_t index, SEPinProperties* properties) {
    if (static_cast<uint32_t>(index) >= PIN_COUNT) return false;
    if (index < PIN_MIDI_IN) {
        properties->variable_address = &m_channel_map[index];
        properties->direction = DR_IN;
        properties->datatype = DT_ENUM;
        properties->name = kChannelNames[index];
        properties->default_value = kChannelDefaults[index];
        properties->datatype_extra = kChannelList;
    } else if (index == PIN_MAPPING_ACTIVE) {
        properties->variable_address = &m_mapping_active;
        properties->direction = DR_IN;
        properties->datatype = DT_ENUM;
        properties->name = "Mapping Active";
        properties->default_value = "1";
        properties->datatype_extra = kOnOffList;
    } else {
        const bool in = index == PIN_MIDI_IN;
        properties->variable_address = nullptr;
        properties->direction = in ? DR_IN : DR_OUT;
        properties->datatype = DT_MIDI;
        properties->name = in ? "MIDI In" : "MIDI Out";
    }
    return true;
}

void Module::MidiReceived(uint32_t sampleclock, int32_t message, int32_t) {
    if (!m_midi_out) return;
    int32_t out = message;
    // System messages (low byte 0xF0 and up) pass; so does everything with mapping off.
    if (m_mapping_active != 0 && (message & 0xF0) != 0xF0) {
        const int32_t target = m_channel_map[message & 0x0F];
        // -1 ("OFF") drops the channel. The lists offer nothing else outside 0 to 15; any other
        // value is dropped too, so that nothing but the channel nibble can ever change.
        if (static_cast<uint32_t>(target) > 15u) return;
        out = (message & ~0x0F) + target;
    }
    m_midi_out->TransmitMIDI(sampleclock, out);
}

void Module::ProcessSleep(int32_t, int32_t) { RequestSleep(); }

GuiModule::GuiModule(SEHostCallback host_callback, int32_t host_handle)
    : SEGUI_base(host_callback, host_handle) {}

GuiModule::~GuiModule() {}

}  // namespace chanmap

void se::FillProperties(SEModuleProperties* properties) {
    properties->name = chanmap::kName;
    properties->id = chanmap::kId;
    properties->about = chanmap::kAbout;
}

SEModule_base* se::CreateModule(SEHostCallback host_callback, int32_t host_handle) {
    return se::New<chanmap::Module>(host_callback, host_handle);
}

SEGUI_base* se::CreateGui(SEHostCallback host_callback, int32_t host_handle) {
    return se::New<chanmap::GuiModule>(host_callback, host_handle);
}
