// chanmap_library.h - the built chanmap library, loaded once per test program the way the host
// loads it (CHANMAP_LIBRARY is its path, given by the build).
#ifndef TESTS_CHANMAP_LIBRARY_H
#define TESTS_CHANMAP_LIBRARY_H

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "sehost/host.h"

namespace chanmap_test {

// Pin indices of chanmap.
enum { kChannel1 = 0, kMidiIn = 16, kMidiOut = 17, kMappingActive = 18, kPins = 19 };

// The library, loaded on first use and kept until the program ends. Fails the test if it
// cannot be loaded.
inline const sehost::Library& Chanmap() {
    static std::unique_ptr<sehost::Library> library = [] {
        sehost::LoadError error = sehost::LoadError::None;
        std::string message;
        auto lib = sehost::Library::Open(CHANMAP_LIBRARY, &error, &message);
        if (!lib) ADD_FAILURE() << "cannot load " << CHANMAP_LIBRARY << ": " << message;
        return lib;
    }();
    if (!library) throw std::runtime_error("chanmap library not loaded");
    return *library;
}

// A chanmap object in the stand-in host, opened.
inline std::unique_ptr<sehost::Instance> OpenInstance(const sehost::InstanceOptions& options = {}) {
    std::string message;
    auto instance = sehost::Instance::Create(Chanmap(), options, &message);
    if (!instance) throw std::runtime_error("makeModule failed: " + message);
    instance->Open();
    return instance;
}

}  // namespace chanmap_test

#endif  // TESTS_CHANMAP_LIBRARY_H
