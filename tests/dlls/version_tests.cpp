// Each shipped DLL names itself in its version resource (what Explorer's file properties show):
// FileVersion is the module's own version, the one its about text shows; ProductVersion the
// release's; FileDescription the name the host shows; and the names and the licence holder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "sehost/host.h"

namespace {

struct Shipped {
    const char* file;         // OriginalFilename
    const char* path;
    const char* file_version;
};

// One string of the resource's US English, Unicode block; "" when it is missing.
std::string VersionString(const std::string& data, const char* name) {
    void* value = nullptr;
    UINT size = 0;
    const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(data.data(), key.c_str(), &value, &size) || !value || size == 0) return "";
    return std::string(static_cast<const char*>(value));
}

class Version : public ::testing::TestWithParam<Shipped> {};

TEST_P(Version, ResourceNamesTheModuleAndTheRelease) {
    const Shipped& s = GetParam();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(s.path, &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(s.path, 0, size, &data[0]));

    auto library = sehost::Library::Open(s.path);
    ASSERT_NE(library, nullptr);
    const sehost::ModuleInfo info = sehost::ReadModuleInfo(*library);
    ASSERT_TRUE(info.ok);

    const std::string file_version = VersionString(data, "FileVersion");
    EXPECT_EQ(file_version, s.file_version);
    EXPECT_NE(info.about.find(file_version), std::string::npos)
        << "the about text shows another version: " << info.about;
    EXPECT_EQ(VersionString(data, "ProductVersion"), SE_RELEASE_VERSION);
    EXPECT_EQ(VersionString(data, "FileDescription"), info.name);
    EXPECT_EQ(VersionString(data, "ProductName"), "semodules");
    EXPECT_EQ(VersionString(data, "OriginalFilename"), s.file);
    EXPECT_EQ(VersionString(data, "InternalName") + ".dll", s.file);
    EXPECT_NE(VersionString(data, "LegalCopyright").find("The semodules authors"), std::string::npos);

    // The numeric block says the same.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size));
    char numeric[64];
    snprintf(numeric, sizeof numeric, "%lu.%lu", (unsigned long)HIWORD(fixed->dwFileVersionMS),
             (unsigned long)LOWORD(fixed->dwFileVersionMS));
    EXPECT_EQ(file_version.rfind(numeric, 0), 0u) << numeric;
}

INSTANTIATE_TEST_SUITE_P(Shipped, Version,
                         ::testing::Values(Shipped{"mixer4.dll", MIXER4_LIBRARY, "1.1.1"},
                                           Shipped{"chanmap.dll", CHANMAP_LIBRARY, "2.90"}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
