// chanmap_library.h - the built chanmap library, loaded once per test program the way the host
// loads it (CHANMAP_LIBRARY is its path, given by the build), and its objects in the stand-in
// host.
#ifndef TESTS_CHANMAP_LIBRARY_H
#define TESTS_CHANMAP_LIBRARY_H

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "breach_check.h"
#include "chanmap_pins.h"
#include "sehost/host.h"

namespace chanmap_test {

// Pin indices of chanmap (chanmap_pins.h).
enum {
    kChannel1 = chanmap::PIN_CHANNEL_FIRST,
    kChannels = chanmap::PIN_CHANNEL_COUNT,
    kMidiIn = chanmap::PIN_MIDI_IN,
    kMidiOut = chanmap::PIN_MIDI_OUT,
    kMappingActive = chanmap::PIN_MAPPING_ACTIVE,
    kPins = chanmap::PIN_COUNT
};

// The library, loaded on first use and kept until the program ends.
inline const sehost::Library& Chanmap() { return sehost_test::SharedLibrary(CHANMAP_LIBRARY); }

// A chanmap object in the stand-in host, opened; the test fails if it breaks a rule of the
// contract before it goes.
inline sehost_test::CheckedInstance OpenInstance(const sehost::InstanceOptions& options = {}) {
    auto instance = sehost_test::CreateChecked(Chanmap(), options);
    if (!instance) throw std::runtime_error("no chanmap object");
    instance->Open();
    return instance;
}

}  // namespace chanmap_test

#endif  // TESTS_CHANMAP_LIBRARY_H
