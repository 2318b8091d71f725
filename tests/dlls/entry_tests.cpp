// The library entry point: loading succeeds (the entry point answered success) and
// g_library_instance holds the library's instance handle, also after threads come and go
// (each one calls the entry point again with another reason).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "se/se_abi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

std::string Text(const void* p) {
    char s[32];
    snprintf(s, sizeof s, "%p", p);
    return s;
}

std::string About(SEGetModulePropertiesFunction get_properties) {
    SEModuleProperties properties{};
    if (get_properties(0, &properties) != 1 || !properties.about) return "(no properties)";
    return properties.about;
}

}  // namespace

TEST(LibraryEntry, StoresTheInstanceHandle) {
#if defined(_WIN32)
    HMODULE library = LoadLibraryA(ENTRY_PROBE_LIBRARY);
    ASSERT_NE(library, nullptr) << ENTRY_PROBE_LIBRARY << ": error " << GetLastError();
    FARPROC entry = GetProcAddress(library, "getModuleProperties");
    const void* instance = library;
#else
    void* library = dlopen(ENTRY_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    void* entry = dlsym(library, "getModuleProperties");
    Dl_info info{};
    ASSERT_NE(dladdr(entry, &info), 0);
    const void* instance = info.dli_fbase;
#endif
    ASSERT_NE(entry, nullptr);
    auto get_properties = reinterpret_cast<SEGetModulePropertiesFunction>(
        reinterpret_cast<void (*)()>(entry));

    EXPECT_EQ(About(get_properties), Text(instance));
    std::thread([] {}).join();
    EXPECT_EQ(About(get_properties), Text(instance)) << "after a thread started and ended";

#if defined(_WIN32)
    FreeLibrary(library);
#else
    dlclose(library);
#endif
}
