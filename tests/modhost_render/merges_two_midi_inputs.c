/* merges_two_midi_inputs.c - a plug-in with two MIDI inputs, "MIDI In A" and "MIDI In B", whose
 * every message leaves "MIDI Out" unchanged at the clock it came, for renders of several MIDI
 * files into one output. It breaks no rule; the body is the host tests' echoing plug-in's. */
#define ECHO_PINS \
    {DR_IN, DT_MIDI, "MIDI In A", -1}, {DR_IN, DT_MIDI, "MIDI In B", -1}, {DR_OUT, DT_MIDI, "MIDI Out", -1}
#define ECHO_PIN 2
#define ECHO_CLOCK(event) ((event)->time_stamp)
#include "midi_echo_plugin.h"
