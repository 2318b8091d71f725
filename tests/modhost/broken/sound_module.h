// sound_module.h - a small module that keeps every rule validate checks: "Out" is "In" at
// half gain (or full, by the list pin "Gain"), and every message on "MIDI In" leaves "MIDI
// Out" at its own clock. Each broken plug-in in this folder derives from it and breaks one
// rule, the one its name says.
#ifndef MODHOST_TESTS_SOUND_MODULE_H
#define MODHOST_TESTS_SOUND_MODULE_H

#include <stdint.h>

#include "se/se_pins.h"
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
        switch (index) {
            case PIN_IN: se::DescribeStream(p, DR_IN, "In", &m_in, "0"); break;
            case PIN_OUT: se::DescribeStream(p, DR_OUT, "Out", &m_out, nullptr); break;
            case PIN_MIDI_IN: se::DescribeMidi(p, DR_IN, "MIDI In"); break;
            case PIN_MIDI_OUT: se::DescribeMidi(p, DR_OUT, "MIDI Out"); break;
            case PIN_GAIN: se::DescribeList(p, "Gain", &m_gain, "0", "Half,Full"); break;
            default: return index >= PIN_COUNT && DescribeMore(index, p);
        }
        Retouch(index, p);
        return true;
    }

    // The descriptions after the five above (index PIN_COUNT and up); none here.
    virtual bool DescribeMore(int32_t, SEPinProperties*) { return false; }
    // A change to one of the five descriptions above, once it is written; none here.
    virtual void Retouch(int32_t, SEPinProperties*) {}

    void MidiReceived(uint32_t sampleclock, int32_t message, int32_t) override {
        if (m_midi_out) m_midi_out->TransmitMIDI(sampleclock, message);
    }

    void Process(int32_t start, int32_t count) { Produce(m_in + start, m_out + start, count); }

    // The samples of one process call.
    virtual void Produce(const float* in, float* out, int32_t count) {
        const float gain = m_gain ? 1.0f : 0.5f;
        for (int32_t i = 0; i < count; ++i) out[i] = in[i] * gain;
    }

protected:
    // A sleep countdown: Restart(BlockSize()) when the output settles, -1 while it streams;
    // CountDown after each process call asks for sleep once that many samples are produced.
    void RestartCountdown(int32_t samples) { m_until_sleep = samples; }
    void CountDown(int32_t count) {
        if (m_until_sleep < 0) return;
        m_until_sleep = m_until_sleep > count ? m_until_sleep - count : 0;
        if (m_until_sleep == 0) RequestSleep();
    }

    // MIDI messages to send later, in the order of their clocks.
    struct Later {
        static constexpr int32_t kMost = 1024;
        struct Message {
            uint32_t clock;
            int32_t message;
        } queue[kMost] = {};
        int32_t first = 0, count = 0;
        void Add(uint32_t clock, int32_t message) {  // a full queue drops it
            if (count < kMost) queue[(first + count++) % kMost] = {clock, message};
        }
        // Those due before `end`, sent at their clock (or `now`, for one whose clock is past).
        void SendDue(SEPin* pin, uint32_t now, uint32_t end) {
            for (; count > 0 && queue[first].clock < end && pin; first = (first + 1) % kMost, --count)
                pin->TransmitMIDI(queue[first].clock < now ? now : queue[first].clock, queue[first].message);
        }
    };

    float* m_in = nullptr;       // "In": the host's buffer
    float* m_out = nullptr;      // "Out": the host's buffer
    int16_t m_gain = 0;          // "Gain": 0 half, 1 full
    SEPin* m_midi_out = nullptr; // "MIDI Out", when the host counted it
    int32_t m_until_sleep = -1;  // see RestartCountdown
};

// The sound module that also sleeps: on every status change it announces "Out" (ST_STREAMING
// while "In" streams, else ST_ONCE) and restarts its countdown; one block after "In" holds
// still it asks for sleep.
class SettlingModule : public SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin*) override {
        if (PinCount() <= PIN_GAIN) return;
        const bool streaming = GetPin(PIN_IN)->m_status == ST_STREAMING;
        if (Announces()) GetPin(PIN_OUT)->TransmitStatus(SampleClock(), streaming ? ST_STREAMING : ST_ONCE);
        RestartCountdown(streaming ? -1 : SleepAfter());
    }
    void Produce(const float* in, float* out, int32_t count) override {
        SoundModule::Produce(in, out, count);
        CountDown(count);
    }
    virtual bool Announces() { return true; }             // whether "Out" gets its status
    virtual int32_t SleepAfter() { return BlockSize(); }  // samples produced before sleeping
};

// "Out" slews towards "In" by 0.0002 a sample, so it settles in the middle of a stretch; it is
// announced streaming. It asks for sleep once a whole block has held the settled value, counted
// from the sample where it stopped moving (the countdown of docs/writing-a-module.md).
class SlewingModule : public SoundModule {
public:
    using SoundModule::SoundModule;
    void PinStatusChanged(SEPin*) override {
        if (PinCount() <= PIN_GAIN) return;
        GetPin(PIN_OUT)->TransmitStatus(SampleClock(), ST_STREAMING);
        m_in_settled = GetPin(PIN_IN)->m_status != ST_STREAMING;
    }
    void Produce(const float* in, float* out, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            const float was = m_value, step = in[i] - m_value;
            m_value = step > kRate ? m_value + kRate : step < -kRate ? m_value - kRate : in[i];
            out[i] = m_value;
            if (m_value != was) m_unchanged = 0;
            else if (m_unchanged < BlockSize()) ++m_unchanged;
        }
        if (m_in_settled && m_unchanged >= BlockSize()) RequestSleep();
    }

protected:
    static constexpr float kRate = 0.0002f;
    float m_value = 0.0f;
    int32_t m_unchanged = 0;  // samples since "Out" last moved
    bool m_in_settled = false;
};

}  // namespace broken

// The plug-in's properties and its module class; nothing else is needed.
#define BROKEN_PLUGIN(Class, Name) \
    SE_MODULE(Class, Name, "modhost_test_" Name, "A test plug-in with one defect: " Name)

#endif  // MODHOST_TESTS_SOUND_MODULE_H
