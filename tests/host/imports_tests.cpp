// A loaded library's import slots: found with the functions it takes from other libraries told
// apart from its own, and written without changing the protection the loader gave their pages.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sehost/host.h"
#include "tiny_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The protection of the page at `address`: its mapping's permissions ("r--p") on Linux, the
// PAGE_ value on Windows.
std::string Protection(const void* address) {
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(address, &m, sizeof m) != sizeof m) return "unmapped";
    return std::to_string(m.Protect);
#else
    std::string found = "unmapped";
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return "no /proc/self/maps";
    char line[4096];
    unsigned long from, to;
    char permissions[8];
    const unsigned long at = reinterpret_cast<uintptr_t>(address);
    while (fgets(line, sizeof line, maps))
        if (sscanf(line, "%lx-%lx %7s", &from, &to, permissions) == 3 && at >= from && at < to) {
            found = permissions;
            break;
        }
    fclose(maps);
    return found;
#endif
}

// Whether `function` lies in the library mapped at `base`.
bool Inside(const void* function, const void* base) {
#ifdef _WIN32
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(function), &module);
    return module == base;
#else
    Dl_info info{};
    return dladdr(function, &info) && info.dli_fbase == base;
#endif
}

TEST(Imports, EverySlotFoundAndWrittenUnderTheLoadersProtection) {
    std::string error;
    auto library = sehost::Library::Open(HOST_TEST_TINY_LIBRARY, nullptr, &error);
    ASSERT_NE(library, nullptr) << error;
    std::vector<sehost::Import> imports;
    ASSERT_TRUE(sehost::ForEachImport(
        *library, [&](const sehost::Import& i) { imports.push_back(i); }, &error))
        << error;

    int memmoves = 0;  // the C library's, in every build of the library
    for (const sehost::Import& i : imports) {
        SCOPED_TRACE(i.name);
        if (std::string(i.name) == "memmove") {
            ++memmoves;
            EXPECT_FALSE(i.own);
        }
        // A function of its own is bound into the library itself, an imported one elsewhere.
        if (*i.slot) {
            EXPECT_EQ(Inside(*i.slot, library->Base()), i.own);
        }
        const std::string before = Protection(i.slot);
        void* const bound = *i.slot;
        ASSERT_TRUE(sehost::WriteImportSlot(i.slot, bound));
        EXPECT_EQ(*i.slot, bound);
        EXPECT_EQ(Protection(i.slot), before);
    }
    EXPECT_GE(memmoves, 1);
}

TEST(Imports, NoTablesToReadWithoutALoadedImage) {
    auto library = sehost::Library::FromEntryPoints(&TinyGetModuleProperties, &TinyMakeModule);
    std::string error;
    int visited = 0;
    EXPECT_FALSE(sehost::ForEachImport(*library, [&](const sehost::Import&) { ++visited; }, &error));
    EXPECT_NE(error, "");
    EXPECT_EQ(visited, 0);
    EXPECT_EQ(sehost::ReplaceImport(*library, "malloc", nullptr), nullptr);
}

}  // namespace
