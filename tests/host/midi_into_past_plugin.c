/* midi_into_past_plugin.c - defect: every MIDI message it receives leaves "MIDI Out" one sample
 * before the clock it came at. */
#define ECHO_PIN 1
#define ECHO_CLOCK(event) ((event)->time_stamp - 1u)
#include "midi_echo_plugin.h"
