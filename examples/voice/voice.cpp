// voice.cpp - an example instrument on the frame: the notes of one MIDI channel ("Channel") to
// "Audio Out", one at a time. A sine at the note's pitch, its level the note's velocity, rises
// over "Attack (ms)" and, after the note-off, falls to silence over "Release (ms)".
//
// It shows MIDI in and audio out, value pins, an output whose status follows what it does
// (ST_STREAMING while a note sounds, ST_ONCE at the sample where the release ends) and a
// module that sleeps once its note has ended, and wakes for the next one.
#include "se/se_pins.h"

namespace {

#define VOICE_PINS(PIN)                                                                    \
    PIN(MidiIn, PIN_MIDI_IN, "MIDI In")                                                    \
    PIN(ListIn, PIN_CHANNEL, m_channel, "Channel", "0", (se::RangeList<1, 16, 0>::text))   \
    PIN(FloatIn, PIN_ATTACK, m_attack_ms, "Attack (ms)", "5")                              \
    PIN(FloatIn, PIN_RELEASE, m_release_ms, "Release (ms)", "200")                         \
    PIN(AudioOut, PIN_OUT, m_out, "Audio Out")

constexpr double kPi = 3.14159265358979323846;

// sin and cos of x, for any finite x, from a short series on x / 16 and four angle doublings:
// the same bits on every platform, and no library call.
void SinCos(double x, double* s, double* c) {
    const double turns = x / (2 * kPi);
    x -= 2 * kPi * double(int64_t(turns));  // within one turn either side
    const double h = x / 16, h2 = h * h;
    double sn = h * (1 - h2 / 6 * (1 - h2 / 20 * (1 - h2 / 42 * (1 - h2 / 72))));
    double cs = 1 - h2 / 2 * (1 - h2 / 12 * (1 - h2 / 30 * (1 - h2 / 56 * (1 - h2 / 90))));
    for (int k = 0; k < 4; ++k) {
        const double s2 = 2 * sn * cs;
        cs = cs * cs - sn * sn;
        sn = s2;
    }
    *s = sn;
    *c = cs;
}

// The equal-tempered frequency of MIDI note n (69 is 440 Hz).
double NoteHz(int32_t n) {
    static const double kSemitone[12] = {
        1.0,                1.0594630943592953, 1.122462048309373,  1.189207115002721,
        1.2599210498948732, 1.3348398541700344, 1.4142135623730951, 1.4983070768766815,
        1.5874010519681994, 1.681792830507429,  1.7817974362806785, 1.8877486253633868};
    double hz = 8.175798915643707 * kSemitone[n % 12];  // note 0 .. 11
    for (int32_t octave = n / 12; octave > 0; --octave) hz *= 2;
    return hz;
}

class Voice : public SEModule_base {
public:
    SE_MODULE_PINS(Voice, VOICE_PINS)

    void Open() override {
        SEModule_base::Open();
        SetProcessFunction(SE_PROCESS_FUNCTION(Voice, Process));
        if (PinCount() <= PIN_OUT) return;
        GetPin(PIN_OUT)->TransmitStatus(SampleClock(), ST_ONCE);  // silent until a note
        m_until_sleep = BlockSize();
    }

    // Notes of the chosen channel; a note-on while one sounds takes its place (the level
    // rises from where it is), and only the note that sounds is ended by its note-off. All
    // Notes Off (controller 123) releases it, All Sound Off (120) silences it at once.
    void MidiReceived(uint32_t clock, int32_t message, int32_t /*extra*/) override {
        if (PinCount() <= PIN_OUT || se::MidiIsSystem(message)) return;
        if (se::MidiChannel(message) != m_channel) return;
        const int32_t type = se::MidiType(message);
        const int32_t key = se::MidiData1(message) & 0x7F, value = se::MidiData2(message) & 0x7F;
        if (type == se::MIDI_NOTE_ON && value != 0) {
            Start(clock, key, value);
        } else if (type == se::MIDI_NOTE_ON || type == se::MIDI_NOTE_OFF) {
            if (key == m_key && m_stage != kSilent) Release();
        } else if (type == se::MIDI_CONTROL_CHANGE && key == 123 && m_stage != kSilent) {
            Release();
        } else if (type == se::MIDI_CONTROL_CHANGE && key == 120 && m_stage != kSilent) {
            m_stage = kRelease;  // ends at the next sample
            m_left = 0;
        }
    }

    void Process(int32_t start, int32_t count) {
        if (!m_out) return;
        for (int32_t i = start, end = start + count; i < end;) {
            if (m_stage == kRelease && m_left == 0) EndNote(start, i);
            if (m_stage == kSilent) {
                for (; i < end; ++i) m_out[i] = 0.0f;
                // Each call once the count is out, also after a wake for another channel's
                // message.
                if (m_until_sleep >= 0 && (m_until_sleep = Max(0, m_until_sleep - count)) == 0) RequestSleep();
                return;
            }
            const int32_t n = m_stage == kSustain ? end - i : Min(end - i, m_left);
            Render(i, n);
            i += n;
            if (m_stage == kSustain) continue;
            m_left -= n;
            if (m_stage == kAttack && m_left == 0) {
                m_stage = kSustain;
                m_envelope = 1.0;
                m_step = 0.0;
            }
        }
    }

private:
    enum Stage { kSilent, kAttack, kSustain, kRelease };
    static constexpr int32_t kRenormalEvery = 1024;

    static int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

    // Milliseconds as samples at the current rate: 0 to one minute, 0 for a value that is no
    // number.
    int32_t Samples(float ms) {
        double rate = SampleRate();
        if (!(rate > 0 && rate < 1e7)) rate = 44100.0;
        double v = double(ms);
        if (!(v > 0)) return 0;
        if (v > 60000.0) v = 60000.0;
        return int32_t(v * rate / 1000.0 + 0.5);
    }

    void Start(uint32_t clock, int32_t key, int32_t velocity) {
        if (m_stage == kSilent) {  // the sine starts at its zero crossing
            m_sin = 0.0;
            m_cos = 1.0;
            m_until_renormal = kRenormalEvery;
            m_envelope = 0.0;
            GetPin(PIN_OUT)->TransmitStatus(clock, ST_STREAMING);
            m_until_sleep = -1;
        }
        double rate = SampleRate();
        if (!(rate > 0 && rate < 1e7)) rate = 44100.0;
        SinCos(2 * kPi * NoteHz(key) / rate, &m_step_sin, &m_step_cos);
        m_key = key;
        m_gain = velocity / 127.0;
        m_left = Samples(m_attack_ms);
        if (m_left == 0) {
            m_stage = kSustain;
            m_envelope = 1.0;
            m_step = 0.0;
        } else {
            m_stage = kAttack;
            m_step = (1.0 - m_envelope) / m_left;
        }
    }

    void Release() {
        m_stage = kRelease;
        m_left = Samples(m_release_ms);
        m_step = m_left ? -m_envelope / m_left : 0.0;
    }

    // The release is over at sample i: silence from its clock on, and after one more block of
    // it, sleep.
    void EndNote(int32_t start, int32_t i) {
        m_stage = kSilent;
        m_envelope = 0.0;
        m_step = 0.0;
        m_key = -1;
        GetPin(PIN_OUT)->TransmitStatus(SampleClock() + uint32_t(i - start), ST_ONCE);
        m_until_sleep = BlockSize() + (i - start);  // counted from the stretch's start
    }

    // n samples from `from` on. The sine's amplitude is put back to 1 every kRenormalEvery
    // samples of the note, wherever the host's stretches begin and end.
    void Render(int32_t from, int32_t n) {
        double s = m_sin, c = m_cos, e = m_envelope;
        const double ws = m_step_sin, wc = m_step_cos, de = m_step, g = m_gain;
        for (int32_t i = from, end = from + n; i < end;) {
            const int32_t stop = i + Min(end - i, m_until_renormal);
            m_until_renormal -= stop - i;
            for (; i < stop; ++i) {
                m_out[i] = float(g * e * s);
                const double s2 = s * wc + c * ws;
                c = c * wc - s * ws;
                s = s2;
                e += de;
            }
            if (m_until_renormal == 0) {  // one Newton step towards 1 / |(sin, cos)|
                const double k = (3.0 - (s * s + c * c)) * 0.5;
                s *= k;
                c *= k;
                m_until_renormal = kRenormalEvery;
            }
        }
        m_sin = s;
        m_cos = c;
        m_envelope = e;
    }

    Stage m_stage = kSilent;
    int32_t m_key = -1;          // the note that sounds, or -1
    int32_t m_left = 0;          // samples left of the attack or the release
    double m_gain = 0.0;         // the note's velocity / 127
    double m_envelope = 0.0;     // 0 to 1
    double m_step = 0.0;         // added to the envelope each sample
    double m_sin = 0.0, m_cos = 1.0;            // the sine's phase
    double m_step_sin = 0.0, m_step_cos = 1.0;  // its turn per sample
    int32_t m_until_renormal = kRenormalEvery;  // samples until the sine is renormalised
    int32_t m_until_sleep = -1;  // samples to produce before sleeping (0: asleep when called);
                                 // -1 while a note sounds
};

}  // namespace

SE_MODULE(Voice, "Voice", "Example_Voice",
          "Example module\nThe notes of one MIDI channel as a sine with attack and release")
