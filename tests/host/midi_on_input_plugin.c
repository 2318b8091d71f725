/* midi_on_input_plugin.c - defect: every MIDI message it receives goes back out on "MIDI In",
 * its input, instead of "MIDI Out". */
#define ECHO_PIN 0
#define ECHO_CLOCK(event) ((event)->time_stamp)
#include "midi_echo_plugin.h"
