// validate/stimulus.h - random but reproducible input for a plug-in's object (stream values and
// statuses, list values, MIDI), and renders of it through the stand-in host under different
// host settings, for the processing checks of modhost validate.
#ifndef MODHOST_VALIDATE_STIMULUS_H
#define MODHOST_VALIDATE_STIMULUS_H

#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sehost/host.h"

namespace modhost {

// One input change at a sample clock.
struct Action {
    enum Kind { Value, Stream, Status, List, Setting, Midi } kind;
    uint32_t clock;
    int32_t pin;
    float value = 0.0f;    // Value: the constant; Setting: the value pin's value
    uint32_t signal = 0;   // Stream: which signal (see SignalSample)
    int32_t status = 0;    // Status: the ST_ code
    int16_t list = 0;      // List: the list value
    int32_t midi = 0;      // Midi: the message word
};

struct Stimulus {
    uint32_t length = 0;          // samples to render
    std::vector<Action> actions;  // in the order they are handed to the host
    std::vector<Action> after_open;  // List and Setting actions handed over after MD_OPEN
};

// The stimulus with each list and value pin held at its first value from clock 0 on.
Stimulus WithSettingsHeld(Stimulus s);

// Sample `clock` of stream signal `signal`: sines, noise, ramps and steps within [-1, 1].
float SignalSample(uint32_t signal, uint32_t clock);

// A stimulus for an object with these pins (Instance::Descriptions()): every input stream
// pin changes between constants and streams at random clocks and settles to constants for its
// last quarter (so that an object that can sleep does), list pins take random values of their
// lists, value pins (DT_BOOL, DT_FLOAT, DT_INT) random values of their type, MIDI inputs get
// notes of every kind, each with its end, by the last quarter (AddNotes in stimulus.cpp), and
// random channel messages other than notes, and system messages.
Stimulus MakeStimulus(const std::vector<sehost::PinDescription>& pins, std::mt19937& rng,
                      uint32_t length);

// The same, but the input stream pins named in `streaming` stream from clock 0 until the last
// quarter and the others hold constants throughout.
Stimulus MakeStimulus(const std::vector<sehost::PinDescription>& pins, std::mt19937& rng,
                      uint32_t length, const std::vector<int32_t>& streaming);

// How the host runs a render.
struct RenderSetup {
    float sample_rate = 44100.0f;
    int32_t block_size = 1024;
    bool honour_sleep = true;
    uint32_t split_seed = 0;  // 0: one Run of the whole length; else Runs of random lengths
    int32_t repeats = 0;      // pins the host adds for a last description with IO_REPEATABLE
    // After MD_OPEN, before the first block: a new sample rate (0: none) and block size (0:
    // none; at most block_size).
    float rate_after_open = 0.0f;
    int32_t block_after_open = 0;
    // Told before each process call and event delivery (InstanceOptions::call_watch).
    void (*call_watch)(void* context, uint32_t clock, const SEEvent* event) = nullptr;
};

// What a render produced.
struct Rendering {
    std::vector<int32_t> output_pins;           // the output stream pins, by index
    std::vector<std::string> pin_names;         // every pin as messages name it, by index
    std::string PinText(int32_t pin) const;     // `pin 1 "Out"`
    std::vector<std::vector<float>> outputs;    // their samples, one per clock
    std::vector<sehost::MidiMessage> midi;      // every HC_SEND_MIDI
    int32_t process_calls = 0;
    bool slept = false;                         // the object asked for sleep at least once
    std::vector<uint32_t> sleep_clocks;         // the clock of each HC_SLEEP
    std::vector<sehost::UnsettledSleep> unsettled;  // sleeps asked for with an unsettled buffer
    std::vector<sehost::Breach> breaches;       // what the host found the object breaking
};

// One object taking a stimulus; Advance runs it on, so that several can be interleaved.
class Render {
public:
    // Creates and opens the object with the stimulus set. Answers null with *error set when
    // the object cannot be created.
    static std::unique_ptr<Render> Start(const sehost::Library& library, const Stimulus& stimulus,
                                         const RenderSetup& setup, std::string* error);
    void Advance(uint32_t samples);  // up to the stimulus's length
    bool Done() const;
    // Closes the object (MD_CLOSE) and answers what it produced.
    Rendering Finish();
    sehost::Instance& Object() { return *m_instance; }

private:
    std::unique_ptr<sehost::Instance> m_instance;
    uint32_t m_length = 0;
};

// The whole render of one object, split as the setup says. Throws CheckFailure when the
// object cannot be created.
Rendering RenderAll(const sehost::Library& library, const Stimulus& stimulus,
                    const RenderSetup& setup);

// Two output samples are the same when their bits are, or when both are zeros: a settled
// output of 0 may carry either sign.
bool SameSample(float a, float b);

// The first difference between two renderings, bit for bit (but +0 and -0 count as the same
// sample), or "" when there is none.
std::string FirstDifference(const Rendering& a, const Rendering& b);

// "sample rate 48000, block size 17, sleep honoured, split 12345" for failure texts.
std::string SetupText(const RenderSetup& setup);

// The pin descriptions of a fresh object (then closed); throws CheckFailure without one.
std::vector<sehost::PinDescription> ReadPins(const sehost::Library& library);

}  // namespace modhost

#endif  // MODHOST_VALIDATE_STIMULUS_H
