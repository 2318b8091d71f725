// breach_check.h - a plug-in's object in the stand-in host that, when it goes, fails the test
// if the object broke any rule of the contract. Every scenario test of a plug-in holds its
// object in one of these.
#ifndef TESTS_SUPPORT_BREACH_CHECK_H
#define TESTS_SUPPORT_BREACH_CHECK_H

#include <gtest/gtest.h>

#include <memory>

#include "sehost/host.h"

namespace sehost_test {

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
