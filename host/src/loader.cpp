// loader.cpp - loading a plug-in library and telling exactly why one cannot be loaded.
//
// Before the system loader sees the file, its header is read and classified: a file that is
// not a shared library of this platform, or one built for another machine, is reported as
// such instead of as the loader's own (often vague) message.

#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "sehost/host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sehost {

const char* LoadErrorName(LoadError e) {
    switch (e) {
        case LoadError::None: return "loaded";
        case LoadError::NoSuchFile: return "no such file";
        case LoadError::NotSharedLibrary: return "not a shared library";
        case LoadError::WrongArchitecture: return "wrong architecture";
        case LoadError::MissingEntryPoint: return "entry point missing";
        case LoadError::Other: return "load failed";
    }
    return "load failed";
}

namespace {

struct Verdict {
    LoadError error = LoadError::None;
    std::string why;  // explanation, without the path
};

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Reads up to `size` bytes at `offset`; answers how many were read.
size_t ReadAt(std::ifstream& file, uint32_t offset, unsigned char* out, size_t size) {
    file.clear();
    file.seekg(offset);
    if (!file) return 0;
    file.read(reinterpret_cast<char*>(out), std::streamsize(size));
    return size_t(file.gcount());
}

#ifdef _WIN32

uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A DLL for 32-bit x86: "MZ", then at e_lfanew "PE\0\0" and a file header whose machine is
// i386 and whose characteristics mark a DLL.
Verdict Classify(std::ifstream& file) {
    unsigned char dos[64];
    const size_t got = ReadAt(file, 0, dos, sizeof dos);
    if (got < 2 || dos[0] != 'M' || dos[1] != 'Z')
        return {LoadError::NotSharedLibrary, "not a Windows executable image (no MZ header)"};
    unsigned char pe[26];
    if (got < sizeof dos || ReadAt(file, Le32(dos + 0x3C), pe, sizeof pe) < sizeof pe ||
        memcmp(pe, "PE\0\0", 4) != 0)
        return {LoadError::NotSharedLibrary, "an MZ file without a PE header"};
    const uint16_t machine = Le16(pe + 4);
    const uint16_t characteristics = Le16(pe + 22);
    if (machine != 0x014C) {  // IMAGE_FILE_MACHINE_I386
        char why[96];
        snprintf(why, sizeof why, "a PE image for machine 0x%04X%s, not 32-bit x86", machine,
                 machine == 0x8664 ? " (64-bit x86-64)" : "");
        return {LoadError::WrongArchitecture, why};
    }
    if ((characteristics & 0x2000) == 0)  // IMAGE_FILE_DLL
        return {LoadError::NotSharedLibrary, "a PE executable, not a DLL"};
    return {};
}

#else

// A shared object for 32-bit x86: ELF magic, class 32, little-endian, e_type ET_DYN,
// e_machine EM_386.
Verdict Classify(std::ifstream& file) {
    unsigned char h[52];  // the ELF32 file header
    const size_t got = ReadAt(file, 0, h, sizeof h);
    if (got < 20 || memcmp(h, "\x7f" "ELF", 4) != 0)
        return {LoadError::NotSharedLibrary, "not an ELF file"};
    const unsigned elf_class = h[4], data = h[5];
    if (data != 1)  // ELFDATA2LSB
        return {LoadError::WrongArchitecture, "a big-endian ELF file, not 32-bit x86"};
    const uint16_t type = Le16(h + 16), machine = Le16(h + 18);
    if (type != 3) {  // ET_DYN
        static const char* const kinds[] = {"an ELF file of no type", "an ELF relocatable object",
                                            "an ELF executable"};
        std::string why = type < 3 ? kinds[type] : "an ELF file of type " + std::to_string(type);
        return {LoadError::NotSharedLibrary, why + ", not a shared library"};
    }
    if (elf_class == 2)  // ELFCLASS64
        return {LoadError::WrongArchitecture,
                "a 64-bit ELF shared library (machine " + std::to_string(machine) +
                    "), not 32-bit x86"};
    if (elf_class != 1 || got < sizeof h)
        return {LoadError::NotSharedLibrary, "a damaged ELF header"};
    if (machine != 3)  // EM_386
        return {LoadError::WrongArchitecture,
                "a 32-bit ELF shared library for machine " + std::to_string(machine) +
                    ", not x86"};
    return {};
}

#endif

bool Fail(LoadError kind, const std::string& path, const std::string& why, LoadError* error,
          std::string* message) {
    if (error) *error = kind;
    if (message) *message = path + ": " + LoadErrorName(kind) + ": " + why;
    return false;
}

}  // namespace

#ifdef _WIN32

namespace {
std::string LastSystemError() {
    char text[256] = "";
    const DWORD code = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}
void* LoadNative(const std::string& path, std::string* why) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) *why = LastSystemError();
    return reinterpret_cast<void*>(h);
}
void* FindNative(void* handle, const char* name) {
    FARPROC f = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
    void* p;
    static_assert(sizeof p == sizeof f, "function and data addresses have one size");
    memcpy(&p, &f, sizeof p);
    return p;
}
void UnloadNative(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }

// The module handle is the address the DLL is mapped at.
const void* BaseOf(void* handle, const void*) { return handle; }
}  // namespace

#else

namespace {
// Under AddressSanitizer a library stays mapped after dlclose, so that leak reports can
// still name its functions: in a build with it, and in a plain build into which its runtime
// was preloaded to run an instrumented plug-in (that runtime keeps what each load of such a
// library registers, so loading it afresh each time would only grow).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepMapped = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif
#else
constexpr int kKeepMapped = 0;
#endif

int KeepMapped() {
    static const int flag =
        kKeepMapped != 0 || dlsym(RTLD_DEFAULT, "__asan_init") != nullptr ? RTLD_NODELETE : 0;
    return flag;
}

void* LoadNative(const std::string& path, std::string* why) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | KeepMapped());
    if (!h) {
        const char* e = dlerror();
        *why = e ? e : "dlopen failed";
    }
    return h;
}
void* FindNative(void* handle, const char* name) { return dlsym(handle, name); }
void UnloadNative(void* handle) { dlclose(handle); }

// The address the library is mapped at, found from one of its functions.
const void* BaseOf(void*, const void* function) {
    Dl_info info{};
    return dladdr(function, &info) ? info.dli_fbase : nullptr;
}
}  // namespace

#endif

std::unique_ptr<Library> Library::Open(const std::string& path, LoadError* error,
                                       std::string* message) {
    if (error) *error = LoadError::None;
    if (message) message->clear();

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            Fail(LoadError::NoSuchFile, path, "nothing at that path", error, message);
        else
            Fail(LoadError::Other, path, strerror(e), error, message);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(LoadError::NotSharedLibrary, path,
             S_ISDIR(st.st_mode) ? "a directory" : "not a regular file", error, message);
        return nullptr;
    }
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            Fail(LoadError::Other, path, "cannot be read", error, message);
            return nullptr;
        }
        const Verdict v = Classify(file);
        if (v.error != LoadError::None) {
            Fail(v.error, path, v.why, error, message);
            return nullptr;
        }
    }

    std::string why;
    void* handle = LoadNative(path, &why);
    if (!handle) {
        Fail(LoadError::Other, path, why, error, message);
        return nullptr;
    }
    void* get = FindNative(handle, "getModuleProperties");
    void* make = FindNative(handle, "makeModule");
    if (!get || !make) {
        std::string missing = !get && !make ? "getModuleProperties and makeModule are"
                              : !get        ? "getModuleProperties is"
                                            : "makeModule is";
        UnloadNative(handle);
        Fail(LoadError::MissingEntryPoint, path, missing + " not exported", error, message);
        return nullptr;
    }

    std::unique_ptr<Library> library(new Library());
    library->m_handle = handle;
    library->m_path = path;
    static_assert(sizeof(void*) == sizeof(SEGetModulePropertiesFunction), "address sizes");
    memcpy(&library->m_get_properties, &get, sizeof get);
    memcpy(&library->m_make_module, &make, sizeof make);
    return library;
}

std::unique_ptr<Library> Library::FromEntryPoints(SEGetModulePropertiesFunction get_properties,
                                                  SEMakeModuleFunction make_module) {
    std::unique_ptr<Library> library(new Library());
    library->m_get_properties = get_properties;
    library->m_make_module = make_module;
    return library;
}

bool Library::StaysMapped() {
#ifdef _WIN32
    return false;
#else
    return KeepMapped() != 0;
#endif
}

const void* Library::Base() const {
    if (!m_handle) return nullptr;
    const void* function = nullptr;
    memcpy(&function, &m_get_properties, sizeof function);
    return BaseOf(m_handle, function);
}

Library::~Library() {
    if (m_handle) UnloadNative(m_handle);
}

int32_t Library::GetModuleProperties(int32_t index, SEModuleProperties* properties) const {
    return m_get_properties ? m_get_properties(index, properties) : 0;
}

void* Library::MakeModule(int32_t index, int32_t type, SEHostCallback callback,
                          int32_t host_handle) const {
    return m_make_module ? m_make_module(index, type, callback, host_handle) : nullptr;
}

ModuleInfo ReadModuleInfo(const Library& library, int32_t index) {
    // The words at 12 and 16 are the host's: filled with a pattern, they must come back as
    // they went.
    const int32_t kHostWord = int32_t(0x5EB0575Eu);
    SEModuleProperties p;
    memset(&p, 0, sizeof p);
    p.host_word12 = kHostWord;
    p.host_word16 = kHostWord;
    ModuleInfo info;
    info.ok = library.GetModuleProperties(index, &p) != 0;
    for (int32_t offset : {12, 16}) {
        const int32_t now = offset == 12 ? p.host_word12 : p.host_word16;
        if (now == kHostWord) continue;
        char detail[96];
        snprintf(detail, sizeof detail, "getModuleProperties(%d) wrote 0x%08X at offset %d",
                 int(index), unsigned(now), int(offset));
        info.breaches.push_back({0, rule::kPropertiesField, detail});
    }
    info.name = p.name ? p.name : "";
    info.id = p.id ? p.id : "";
    info.about = p.about ? p.about : "";
    info.sdk_version = p.sdk_version;
    return info;
}

}  // namespace sehost
