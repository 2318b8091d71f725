// The library entry point: loading succeeds (the entry point answered success) and
// g_library_instance holds the library's instance handle, also after threads come and go
// (each one calls the entry point again with another reason); the library's static objects
// are built by then.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "sehost/host.h"

namespace {

std::string Text(const void* p) {
    char s[32];
    snprintf(s, sizeof s, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return s;
}

}  // namespace

TEST(LibraryEntry, StoresTheInstanceHandle) {
    std::string message;
    auto library = sehost::Library::Open(ENTRY_PROBE_LIBRARY, nullptr, &message);
    ASSERT_NE(library, nullptr) << message;
    const std::string instance = Text(library->Base());
    ASSERT_NE(library->Base(), nullptr);

    EXPECT_EQ(sehost::ReadModuleInfo(*library).about, instance);
    std::thread([] {}).join();
    EXPECT_EQ(sehost::ReadModuleInfo(*library).about, instance) << "after a thread started and ended";
}

// The static objects' constructors run when the library loads: the about text is their work.
TEST(LibraryEntry, BuildsTheStaticObjects) {
    std::string message;
    auto library = sehost::Library::Open(STATIC_OBJECTS_LIBRARY, nullptr, &message);
    ASSERT_NE(library, nullptr) << message;
    EXPECT_EQ(sehost::ReadModuleInfo(*library).about, "made at load: 16384");
}
