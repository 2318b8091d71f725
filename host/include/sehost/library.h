// sehost/library.h - loading a plug-in library and reading what it says of itself.
#ifndef SEHOST_LIBRARY_H
#define SEHOST_LIBRARY_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "se/se_abi.h"
#include "sehost/calls.h"

namespace sehost {

enum class LoadError {
    None,
    NoSuchFile,         // nothing at that path
    NotSharedLibrary,   // the file is not a shared library of this platform
    WrongArchitecture,  // a shared library, but not for 32-bit x86 (a 64-bit one, say)
    MissingEntryPoint,  // getModuleProperties or makeModule is not exported
    Other               // the loader refused it for another reason (message says which)
};

const char* LoadErrorName(LoadError e);  // "no such file", "not a shared library", ...

class Library {
public:
    // Loads the library at path. On failure answers null and fills error and message (if
    // given) with the kind of failure and a one-line explanation naming the path.
    static std::unique_ptr<Library> Open(const std::string& path, LoadError* error = nullptr,
                                         std::string* message = nullptr);
    // A plug-in linked into this program (tests): the two entry points given directly.
    static std::unique_ptr<Library> FromEntryPoints(SEGetModulePropertiesFunction get_properties,
                                                    SEMakeModuleFunction make_module);
    ~Library();  // unloads a library that Open loaded
    // Whether this process keeps every library mapped after its unload (under AddressSanitizer,
    // built with it or with its runtime preloaded, so that leak reports can name its
    // functions): a library is then loaded only once.
    static bool StaysMapped();

    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The two entry points, called as they are: no checks, nothing recorded.
    int32_t GetModuleProperties(int32_t index, SEModuleProperties* properties) const;
    void* MakeModule(int32_t index, int32_t type, SEHostCallback callback,
                     int32_t host_handle) const;
    const std::string& Path() const { return m_path; }
    // The address the library is mapped at (on Windows its module handle: what the library
    // entry point receives); null for FromEntryPoints.
    const void* Base() const;

private:
    Library() = default;
    void* m_handle = nullptr;
    std::string m_path;
    SEGetModulePropertiesFunction m_get_properties = nullptr;
    SEMakeModuleFunction m_make_module = nullptr;
};

// The description of module kind `index`, copied out of SEModuleProperties.
struct ModuleInfo {
    bool ok = false;  // getModuleProperties answered non-zero
    std::string name, id, about;
    int32_t sdk_version = 0;
    // What getModuleProperties broke: it wrote the host's words at offsets 12 and 16 (the
    // host fills them with a pattern first). Clock 0.
    std::vector<Breach> breaches;
};
ModuleInfo ReadModuleInfo(const Library& library, int32_t index = 0);

}  // namespace sehost

#endif  // SEHOST_LIBRARY_H
