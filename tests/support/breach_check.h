// breach_check.h - what the plug-in suites share on top of the stand-in host: the library
// loaded once, and an object that, when it goes, fails the test if it broke any rule of the
// contract. Every scenario test of a plug-in holds its object in one of these.
#ifndef TESTS_SUPPORT_BREACH_CHECK_H
#define TESTS_SUPPORT_BREACH_CHECK_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "sehost/host.h"

namespace sehost_test {

// The plug-in library at path, loaded on first use and kept until the program ends. Fails the
// test (and throws) if it cannot be loaded.
inline const sehost::Library& SharedLibrary(const char* path) {
    static std::map<std::string, std::unique_ptr<sehost::Library>> loaded;
    std::unique_ptr<sehost::Library>& library = loaded[path];
    if (!library) {
        std::string message;
        library = sehost::Library::Open(path, nullptr, &message);
        if (!library) {
            ADD_FAILURE() << "cannot load " << path << ": " << message;
            throw std::runtime_error("plug-in library not loaded");
        }
    }
    return *library;
}

struct ExpectNoBreach {
    void operator()(sehost::Instance* instance) const {
        instance->Close();  // what the object does while it closes counts too
        EXPECT_TRUE(instance->Breaches().empty()) << sehost::FormatBreaches(instance->Breaches());
        delete instance;
    }
};

// An Instance checked for breaches when it is deleted.
using CheckedInstance = std::unique_ptr<sehost::Instance, ExpectNoBreach>;

// Creates the object of `library` in the stand-in host; fails the test and answers null when
// the host cannot.
inline CheckedInstance CreateChecked(const sehost::Library& library,
                                     const sehost::InstanceOptions& options = {}) {
    std::string message;
    CheckedInstance instance(sehost::Instance::Create(library, options, &message).release());
    EXPECT_NE(instance, nullptr) << message;
    return instance;
}

}  // namespace sehost_test

#endif  // TESTS_SUPPORT_BREACH_CHECK_H
