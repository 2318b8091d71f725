// validate/stimulus.cpp - random input for an object and renders of it through the stand-in host.
#include "validate/stimulus.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "validate/checks.h"
#include "core/core.h"
#include "se/se_signals.h"

namespace modhost {

namespace {

// Makes random input for an object's pins, renders the object with it, and compares two renderings
// bit by bit. MakeStimulus draws actions from the caller's generator and sorts them by clock;
// Render::Start queues them on a new instance and opens it, Advance runs it until Done, and Finish
// closes it and collects the results, with RenderAll doing all of this in one call. A stream is
// stored only as a number: SignalSample computes its samples from that number and the clock,
// through Hash, so they do not depend on how a render is cut into runs.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// A channel message or a system message, other than a note-on or note-off.
int32_t RandomMidi(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 127);
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) {  // a system message
        static const int kSystem[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xF2, 0xF3, 0xF6};
        const int status = kSystem[std::uniform_int_distribution<int>(0, 7)(rng)];
        const int data1 = byte(rng);  // drawn in this order, for the seed's sake
        return se::MidiWord(status, data1, byte(rng));
    }
    // No note-ons or note-offs: the notes come in whole (AddNotes).
    const int type = 0xA0 + 0x10 * std::uniform_int_distribution<int>(0, 4)(rng);
    // The channel fills the low four bits of the status: type 0xB0 on channel 3 is 0xB3.
    const int channel = std::uniform_int_distribution<int>(0, 15)(rng);
    // Drawn in a statement of its own, because C++ leaves open in which order a call's arguments
    // are evaluated.
    const int data1 = byte(rng);
    return se::MidiWord(type | channel, data1, byte(rng));
}

float RandomConstant(std::mt19937& rng) {
    static const float kValues[] = {0.0f, 0.0f, 1.0f, -1.0f, 0.5f, 0.25f};
    // Picks 0 to 5 index the table, where zero stands twice and so comes up in a quarter of the
    // draws; 6 and 7 take a random value.
    const int pick = std::uniform_int_distribution<int>(0, 7)(rng);
    if (pick < 6) return kValues[pick];
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
}

// A value for a value pin: the values modules test for, and now and then any of its type.
float RandomSetting(int32_t datatype, std::mt19937& rng) {
    // One draw serves both as choice and as index. For a bool its lowest bit is the value; for
    // numbers 0 to 5 index the table, and 6 and 7 draw from the range. Integers up to 100000 are
    // exact in a float.
    const int pick = std::uniform_int_distribution<int>(0, 7)(rng);
    switch (datatype) {
        case DT_BOOL: return float(pick & 1);
        case DT_INT: {
            static const int kValues[] = {0, 1, -1, 2, 16, 127, -128, 1000};
            return pick < 6 ? float(kValues[pick]) : float(std::uniform_int_distribution<int>(-100000, 100000)(rng));
        }
        default: {
            static const float kValues[] = {0.0f, 1.0f, -1.0f, 0.5f, 10.0f, 0.001f};
            return pick < 6 ? kValues[pick] : std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
        }
    }
}

// Notes on a MIDI input, each with its end, all ended by the last quarter of the stimulus:
// in every stimulus a note ended by a note-off and one by a note-on of velocity 0 (with
// pressure, controllers and pitch bend while they sound), a chord, the same key twice, notes
// ended by all-notes-off, every key of a channel held at once and a note held long enough for
// the object to sleep and wake; then random notes of those kinds while there is room. Phrases
// follow each other, in random order, channels, keys and lengths.
void AddNotes(int32_t pin, std::mt19937& rng, uint32_t length, Stimulus* s) {
    // For a length of 8192, end is 6144 and most is 153.
    const uint32_t end = length - length / 4;
    const uint32_t most = std::max<uint32_t>(16, end / 40);  // the longest short note
    auto draw = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
    auto add = [&](uint32_t clock, int32_t status, int32_t data1, int32_t data2) {
        Action a{Action::Midi, clock, pin};
        a.midi = se::MidiWord(status, data1, data2);
        s->actions.push_back(a);
    };
    // The order matters: kKinds has to stay last as the count, and the kinds from kNoteOff to
    // kAllNotesOff are the ones the random phrases further down draw from.
    enum { kNoteOff, kVelocityZero, kChord, kSameKeyTwice, kAllNotesOff, kEveryKey, kAcrossSleep, kKinds };
    std::vector<int> phrases;
    // Each kind goes in once and is shuffled ahead of the 64 random phrases, so running out of
    // room cuts off the random ones first. The two longest kinds, kEveryKey and kAcrossSleep, are
    // not drawn again.
    for (int k = 0; k < kKinds; ++k) phrases.push_back(k);
    std::shuffle(phrases.begin(), phrases.end(), rng);
    for (int k = 0; k < 64; ++k) phrases.push_back(int(draw(kNoteOff, kAllNotesOff)));
    uint32_t t = draw(0, most);
    for (size_t i = 0; i < phrases.size(); ++i) {
        const int kind = phrases[i];
        const int32_t ch = int32_t(draw(0, 15)), key = int32_t(draw(0, 127));
        const uint32_t d = draw(1, most), d2 = draw(1, most);
        // The span lies past the phrase's last message: the latest release of kEveryKey falls at t
        // + 3 + d + d2, one clock before t + span. For a length of 8192, kAcrossSleep takes
        // max(306, 1228) = 1228 samples.
        const uint32_t span = kind == kAcrossSleep ? std::max<uint32_t>(2 * most, end / 5) : d + d2 + 4;
        // Tested before anything of the phrase is added, so no note is left without its end.
        if (t + span >= end) break;  // (the phrases of every run fit in 8192 samples)
        // Velocity starts at 1, since a note-on with velocity 0 is a note-off.
        auto on = [&](uint32_t c, int32_t k) { add(c, se::MIDI_NOTE_ON | ch, k, int32_t(draw(1, 127))); };
        auto off = [&](uint32_t c, int32_t k) {
            if (draw(0, 1)) add(c, se::MIDI_NOTE_OFF | ch, k, int32_t(draw(0, 127)));
            else add(c, se::MIDI_NOTE_ON | ch, k, 0);
        };
        switch (kind) {
            case kNoteOff:
            case kVelocityZero:
                // The note-on is added first and the release last. The messages between may fall
                // on clock t or t + d, and the stable sort then keeps them inside the note.
                on(t, key);
                add(t + draw(0, d), se::MIDI_POLY_PRESSURE | ch, key, int32_t(draw(0, 127)));
                add(t + draw(0, d), se::MIDI_CHANNEL_PRESSURE | ch, int32_t(draw(0, 127)), 0);
                add(t + draw(0, d), se::MIDI_CONTROL_CHANGE | ch, 1, int32_t(draw(0, 127)));
                add(t + draw(0, d), se::MIDI_PITCH_BEND | ch, int32_t(draw(0, 127)), int32_t(draw(0, 127)));
                if (kind == kNoteOff) add(t + d, se::MIDI_NOTE_OFF | ch, key, int32_t(draw(0, 127)));
                else add(t + d, se::MIDI_NOTE_ON | ch, key, 0);
                break;
            case kChord: {
                const int32_t keys = int32_t(draw(2, 6));
                // Keys lie four apart and wrap at 128, so 126 is followed by 2. With at most six
                // of them no key comes twice.
                for (int32_t k = 0; k < keys; ++k) on(t, (key + 4 * k) % 128);
                for (int32_t k = keys - 1; k >= 0; --k) off(t + d + draw(0, d2), (key + 4 * k) % 128);
                break;
            }
            case kSameKeyTwice:  // released and struck again at one clock
                on(t, key);
                // The release and the second strike share clock t + d, and only the order of these
                // two calls puts the release first. Swapped, the release would end the new note.
                off(t + d, key);
                on(t + d, key);
                off(t + d + d2, key);
                break;
            case kAllNotesOff:
                on(t, key);
                on(t + draw(0, d), (key + 7) % 128);
                // Controller 123 is MIDI's all-notes-off. Both notes start at t + d at the latest
                // and are added before it, so it follows them even at the same clock.
                add(t + d, se::MIDI_CONTROL_CHANGE | ch, 123, 0);
                break;
            case kEveryKey:
                // The 128 strikes fall on clocks t to t + 2 and the releases start at t + 3 + d,
                // so there is a time when all keys are down.
                for (int32_t k = 0; k < 128; ++k) on(t + draw(0, 2), k);
                for (int32_t k = 0; k < 128; ++k) off(t + 3 + d + draw(0, d2), k);
                break;
            case kAcrossSleep:
                on(t, key);
                off(t + span - 1, key);
                break;
        }
        // The next phrase starts past this one's span, so phrases do not overlap even when they
        // share a channel and key.
        t += span + draw(0, most);
    }
}

// Everything of a stimulus but the input streams.
void AddOtherInputs(const sehost::PinDescription& d, std::mt19937& rng, uint32_t length,
                    uint32_t changes, Stimulus* s) {
    // The upper bound is exclusive, unlike that of draw in AddNotes. An empty range gives lo
    // without drawing.
    auto clock_in = [&](uint32_t lo, uint32_t hi) {
        return hi <= lo ? lo : std::uniform_int_distribution<uint32_t>(lo, hi - 1)(rng);
    };
    const int32_t pin = d.pin_index;
    if (d.datatype == DT_ENUM && !d.list.empty()) {
        for (uint32_t k = 0; k < changes; ++k) {
            Action a{Action::List, clock_in(0, length), pin};
            a.list = int16_t(d.list[rng() % d.list.size()].value);
            s->actions.push_back(a);
        }
    } else if (d.datatype == DT_BOOL || d.datatype == DT_FLOAT || d.datatype == DT_INT) {
        for (uint32_t k = 0; k < changes; ++k) {
            Action a{Action::Setting, clock_in(0, length), pin};
            a.value = RandomSetting(d.datatype, rng);
            s->actions.push_back(a);
        }
    } else if (d.datatype == DT_MIDI) {
        AddNotes(pin, rng, length, s);
        // A length of 8192 gives 24 messages. They are spread over the whole stimulus, so unlike
        // the notes they also fall in its last quarter.
        const uint32_t messages = 8 + length / 500;
        for (uint32_t k = 0; k < messages; ++k) {
            Action a{Action::Midi, clock_in(0, length), pin};
            a.midi = RandomMidi(rng);
            s->actions.push_back(a);
            if (rng() % 4 == 0) {  // another at the same clock
                // The copy keeps clock and pin, and being added after a it stays behind it when
                // sorted.
                Action b = a;
                b.midi = RandomMidi(rng);
                s->actions.push_back(b);
            }
        }
    }
}

void SortActions(Stimulus* s) {
    // Stable, because actions at one clock must keep the order in which they were added; the
    // release and strike of kSameKeyTwice depend on it.
    std::stable_sort(s->actions.begin(), s->actions.end(),
                     [](const Action& a, const Action& b) { return a.clock < b.clock; });
}

}  // namespace

float SignalSample(uint32_t signal, uint32_t clock) {
    // The lowest two bits of the hash choose the kind of signal, and the bits from 8 up set its
    // frequency, period or hold time, so the two are independent.
    const uint32_t h = Hash(signal);
    switch (h % 4) {
        case 0: {  // a sine of 20 Hz to 5 kHz at 44.1 kHz
            // Cycles per sample: a field of 980 gives 1000 Hz, about 0.0227 cycles. The shift
            // binds tighter than the mask.
            const double step = (20.0 + double(h >> 8 & 0xFFF)) / 44100.0;
            return float(sin(6.283185307179586 * step * double(clock)));
        }
        case 1:  // white noise
            // The hash read as a signed number and divided by 2^31 gives -1 to 1. Mixing in h
            // makes two noise signals differ at the same clock.
            return float(int32_t(Hash(clock * 2654435761U ^ h))) / 2147483648.0f;
        case 2: {  // a ramp over 64 to 4159 samples
            const uint32_t period = 64 + (h >> 8 & 0xFFF);
            // With a period of 64, clock 0 gives -1, clock 32 gives 0 and clock 63 gives 0.96875,
            // after which it drops back to -1.
            return float(clock % period) / float(period) * 2.0f - 1.0f;
        }
        default: {  // steps that change every 1 to 256 samples
            const uint32_t hold = 1 + (h >> 8 & 0xFF);
            // The integer division gives the same number, and so the same level, for hold clocks
            // in a row.
            return float(int32_t(Hash(clock / hold ^ h))) / 2147483648.0f;
        }
    }
}

Stimulus MakeStimulus(const std::vector<sehost::PinDescription>& pins, std::mt19937& rng,
                      uint32_t length) {
    Stimulus s;
    s.length = length;
    const uint32_t settle = length - length / 4;  // streams end here
    auto clock_in = [&](uint32_t lo, uint32_t hi) {
        return hi <= lo ? lo : std::uniform_int_distribution<uint32_t>(lo, hi - 1)(rng);
    };
    // A length of 8192 gives the minimum of 2 changes, one of 30000 gives 10.
    const uint32_t changes = std::max<uint32_t>(2, length / 3000);
    for (const sehost::PinDescription& d : pins) {
        const int32_t pin = d.pin_index;
        if (pin < 0 || d.direction != DR_IN) continue;
        if (d.datatype == DT_FSAMPLE) {
            // Clock 0 is always in the list, so the input has a value or a stream from the first
            // sample on.
            std::vector<uint32_t> clocks = {0};
            for (uint32_t k = 0; k < changes; ++k) clocks.push_back(clock_in(1, settle));
            std::sort(clocks.begin(), clocks.end());
            for (size_t k = 0; k < clocks.size(); ++k) {
                const uint32_t c = clocks[k];
                // Where this change stops holding: at the next one, or at settle for the last.
                const uint32_t next = k + 1 < clocks.size() ? clocks[k + 1] : settle;
                Action a{Action::Value, c, pin};
                if (std::uniform_int_distribution<int>(0, 1)(rng)) {
                    a.kind = Action::Stream;
                    a.signal = uint32_t(rng());
                } else {
                    a.value = RandomConstant(rng);
                }
                s.actions.push_back(a);
                if (a.kind == Action::Value && std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
                    // The host may also call a held constant static, while it holds.
                    Action st{Action::Status, c + 1 + uint32_t(rng() % 16), pin};
                    st.status = ST_STATIC;
                    // A status that would fall on or after the next change is dropped, since it
                    // would call the new signal static. Two changes at one clock leave no room for
                    // one.
                    if (st.clock < next) s.actions.push_back(st);
                }
            }
            // Ends any stream that still runs, so the input holds one value through the last
            // quarter.
            Action last{Action::Value, settle, pin};
            last.value = std::uniform_int_distribution<int>(0, 1)(rng) ? 0.0f : RandomConstant(rng);
            s.actions.push_back(last);
        } else {
            AddOtherInputs(d, rng, length, changes, &s);
        }
    }
    SortActions(&s);
    return s;
}

// The plainer form, without changes on audio inputs. An input listed in `streaming` gets one
// stream from clock 0 and a constant from settle on; an unlisted one holds a single constant
// throughout. Other inputs are drawn as in the first form.
Stimulus MakeStimulus(const std::vector<sehost::PinDescription>& pins, std::mt19937& rng,
                      uint32_t length, const std::vector<int32_t>& streaming) {
    Stimulus s;
    s.length = length;
    const uint32_t settle = length - length / 4;
    const uint32_t changes = std::max<uint32_t>(2, length / 3000);
    for (const sehost::PinDescription& d : pins) {
        const int32_t pin = d.pin_index;
        if (pin < 0 || d.direction != DR_IN) continue;
        if (d.datatype != DT_FSAMPLE) {
            AddOtherInputs(d, rng, length, changes, &s);
            continue;
        }
        Action first{Action::Value, 0, pin};
        if (std::find(streaming.begin(), streaming.end(), pin) != streaming.end()) {
            first.kind = Action::Stream;
            first.signal = uint32_t(rng());
            Action last{Action::Value, settle, pin};
            last.value = RandomConstant(rng);
            s.actions.push_back(first);
            s.actions.push_back(last);
        } else {
            first.value = RandomConstant(rng);
            s.actions.push_back(first);
        }
    }
    SortActions(&s);
    return s;
}

// The stimulus is queued with its clocks before Open, so the object can meet the actions of clock
// 0 from the start. If no instance can be made, the answer is null and *error is what Create was
// given to fill.
std::unique_ptr<Render> Render::Start(const sehost::Library& library, const Stimulus& stimulus,
                                      const RenderSetup& setup, std::string* error) {
    sehost::InstanceOptions options;
    options.sample_rate = setup.sample_rate;
    options.block_size = setup.block_size;
    options.honour_sleep = setup.honour_sleep;
    options.repeats = setup.repeats;
    options.call_watch = setup.call_watch;
    std::unique_ptr<Render> r(new Render());
    r->m_length = stimulus.length;
    r->m_instance = sehost::Instance::Create(library, options, error);
    if (!r->m_instance) return nullptr;
    sehost::Instance& in = *r->m_instance;
    for (const Action& a : stimulus.actions) {
        switch (a.kind) {
            case Action::Value: in.SetValue(a.pin, a.clock, a.value); break;
            case Action::Stream: {
                // Captured by value, because the stream may be asked for samples after this loop,
                // when `a` no longer exists.
                const uint32_t signal = a.signal;
                in.SetStream(a.pin, a.clock, [signal](uint32_t c) { return SignalSample(signal, c); });
                break;
            }
            case Action::Status: in.SetStatus(a.pin, a.clock, a.status); break;
            case Action::List: in.SetListValue(a.pin, a.clock, a.list); break;
            case Action::Setting: in.SetPinValue(a.pin, a.clock, a.value); break;
            case Action::Midi: in.SendMidi(a.pin, a.clock, a.midi); break;
        }
    }
    in.Open();
    // Only list and setting actions take effect here; other kinds in after_open are passed over.
    for (const Action& a : stimulus.after_open) {
        if (a.kind == Action::List) in.SetListValue(a.pin, a.clock, a.list);
        if (a.kind == Action::Setting) in.SetPinValue(a.pin, a.clock, a.value);
    }
    // Zero in either field means no change after opening. The sample rate goes first, then the
    // block size.
    if (setup.rate_after_open > 0.0f) in.Dispatch(MD_SET_SAMPLE_RATE, 0, 0, nullptr, setup.rate_after_open);
    if (setup.block_after_open > 0) in.ChangeBlockSize(setup.block_after_open);
    return r;
}

// Keeps the first list or setting action of each pin, moved to clock 0, and drops the later ones:
// settings at 500 and 2000 become the first one's value at 0. The actions have to come in sorted
// for the first to be the earliest. Audio and MIDI actions pass unchanged, and after_open is not
// touched.
Stimulus WithSettingsHeld(Stimulus s) {
    std::vector<Action> kept;
    std::vector<int32_t> seen;
    for (Action a : s.actions) {
        if (a.kind == Action::List || a.kind == Action::Setting) {
            if (std::find(seen.begin(), seen.end(), a.pin) != seen.end()) continue;
            seen.push_back(a.pin);
            a.clock = 0;
        }
        kept.push_back(a);
    }
    s.actions = kept;
    // The actions moved to clock 0 may stand behind others, so the order has to be made again.
    SortActions(&s);
    return s;
}

void Render::Advance(uint32_t samples) {
    // The min keeps the unsigned subtraction from wrapping once the clock has passed the length;
    // nothing is left to run then.
    const uint32_t left = m_length - std::min(m_length, m_instance->Clock());
    m_instance->Run(std::min(samples, left));
}

// An instance that is no longer open counts as done too, or a loop waiting for the full length
// might not end.
bool Render::Done() const { return m_instance->Clock() >= m_length || !m_instance->IsOpen(); }

Rendering Render::Finish() {
    Rendering out;
    sehost::Instance& in = *m_instance;
    in.Close();
    // Names are kept for all pins, not just audio outputs, because FirstDifference also names the
    // pins of MIDI messages, after the instance is gone.
    for (int32_t p = 0; p < in.PinCount(); ++p) out.pin_names.push_back(in.PinText(p));
    for (int32_t p = 0; p < in.PinCount(); ++p) {
        const sehost::PinDescription* d = in.Pin(p);
        if (!d || d->datatype != DT_FSAMPLE || d->direction != DR_OUT) continue;
        // output_pins and outputs grow together: entry k of one is the pin whose samples are entry
        // k of the other.
        out.output_pins.push_back(p);
        out.outputs.push_back(in.Output(p));
    }
    out.midi = in.MidiOut();
    out.process_calls = in.ProcessCalls();
    for (const sehost::HostCall& c : in.CallsWith(HC_SLEEP)) out.sleep_clocks.push_back(c.clock);
    out.slept = !out.sleep_clocks.empty();
    out.unsettled = in.UnsettledSleeps();
    out.breaches = in.Breaches();
    return out;
}

Rendering RenderAll(const sehost::Library& library, const Stimulus& stimulus,
                    const RenderSetup& setup) {
    std::string error;
    auto r = Render::Start(library, stimulus, setup, &error);
    // The lines below use r unchecked, so they count on Expect not returning when it is null.
    Expect(r != nullptr, "an object to render with", error);
    if (setup.split_seed == 0) {
        r->Advance(stimulus.length);
    } else {
        std::mt19937 split(setup.split_seed);
        // With a block size of 64 the runs are 1 to 128 samples long, so some end inside a block
        // and some go past one. The floor of 2 leaves a choice of lengths even for tiny blocks.
        const uint32_t most = uint32_t(std::max(2, setup.block_size * 2));
        while (!r->Done()) r->Advance(std::uniform_int_distribution<uint32_t>(1, most)(split));
    }
    return r->Finish();
}

std::string Rendering::PinText(int32_t pin) const {
    // The range is tested before the conversion to size_t, so a negative pin gives text such as
    // "pin -1" and not a huge index.
    return pin >= 0 && size_t(pin) < pin_names.size() ? pin_names[size_t(pin)] : "pin " + std::to_string(pin);
}

// Equal bits, or two zeros of either sign: 0x00000000 and 0x80000000 leave nothing once the sign
// bit is masked off. Unlike ==, it takes two NaNs with the same bits as the same.
bool SameSample(float a, float b) {
    uint32_t ba, bb;
    memcpy(&ba, &a, 4);
    memcpy(&bb, &b, 4);
    return ba == bb || ((ba | bb) & 0x7FFFFFFFu) == 0;
}

// Compares the outputs one after another and then the MIDI messages, and describes the first
// mismatch; "" means none was found. First is meant within an output: a difference at clock 900 of
// the first output is told before one at clock 10 of the second.
std::string FirstDifference(const Rendering& a, const Rendering& b) {
    char buf[512];
    for (size_t k = 0; k < a.outputs.size() && k < b.outputs.size(); ++k) {
        const auto& x = a.outputs[k];
        const auto& y = b.outputs[k];
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i) {
            if (SameSample(x[i], y[i])) continue;
            uint32_t bx, by;
            memcpy(&bx, &x[i], 4);
            memcpy(&by, &y[i], 4);
            // Nine significant digits tell any two different floats apart, and the bits also show
            // which NaN it was.
            snprintf(buf, sizeof buf, "output %s differs first at clock %zu: %.9g (0x%08X) vs %.9g (0x%08X)",
                     a.PinText(a.output_pins[k]).c_str(), i, double(x[i]), unsigned(bx), double(y[i]), unsigned(by));
            return buf;
        }
        // Reached only when the common part agrees, so a differing sample is told before a
        // differing length.
        if (x.size() != y.size()) {
            snprintf(buf, sizeof buf, "output %s has %zu vs %zu samples", a.PinText(a.output_pins[k]).c_str(),
                     x.size(), y.size());
            return buf;
        }
    }
    const size_t n = std::min(a.midi.size(), b.midi.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& x = a.midi[i];
        const auto& y = b.midi[i];
        if (x.pin == y.pin && x.clock == y.clock && x.message == y.message) continue;
        snprintf(buf, sizeof buf,
                 "MIDI message %zu differs: %s clock %u 0x%06X vs %s clock %u 0x%06X", i,
                 a.PinText(x.pin).c_str(), x.clock, unsigned(x.message), b.PinText(y.pin).c_str(), y.clock,
                 unsigned(y.message));
        return buf;
    }
    // As with the samples, the counts matter only when all the messages both sides have are the
    // same.
    if (a.midi.size() != b.midi.size()) {
        snprintf(buf, sizeof buf, "%zu vs %zu MIDI messages out", a.midi.size(), b.midi.size());
        return buf;
    }
    return "";
}

// The first three settings are always told, the others only when they are set, so a plain setup
// reads "sample rate 44100, block size 64, sleep honoured". The split seed is in the text because
// it fixes the run lengths.
std::string SetupText(const RenderSetup& setup) {
    char buf[160];
    snprintf(buf, sizeof buf, "sample rate %g, block size %d, sleep %s", double(setup.sample_rate),
             setup.block_size, setup.honour_sleep ? "honoured" : "ignored");
    std::string s = buf;
    if (setup.repeats) s += ", " + std::to_string(setup.repeats) + " repeated pins";
    if (setup.split_seed) s += ", runs of random lengths (split " + std::to_string(setup.split_seed) + ")";
    char after[80];
    if (setup.rate_after_open > 0.0f) {
        snprintf(after, sizeof after, ", sample rate %g after MD_OPEN", double(setup.rate_after_open));
        s += after;
    }
    if (setup.block_after_open > 0) s += ", block size " + std::to_string(setup.block_after_open) + " after MD_OPEN";
    return s;
}

// The instance is made with default options just to be asked for its descriptions; it is not
// opened here and goes away on return.
std::vector<sehost::PinDescription> ReadPins(const sehost::Library& library) {
    std::string error;
    auto in = sehost::Instance::Create(library, {}, &error);
    Expect(in != nullptr, "an object with its pin descriptions", error);
    return in->Descriptions();
}

}  // namespace modhost
