// interpose.cpp - counting thunks on a plug-in's import entries (see interpose.h).
//
// Each patched entry gets a thunk of its own in one executable block (32-bit x86):
//
//     push eax / push ecx / push edx     the registers a call may carry arguments in
//     push <entry number>
//     mov  eax, ImportHit / call eax     count it (cdecl: the thunk takes the number back)
//     add  esp, 4
//     pop  edx / pop ecx / pop eax
//     jmp  [original of the entry]       the function, with the caller's stack as it was
//
// So cdecl, stdcall, varargs and register arguments all reach the function unchanged, and the
// function returns straight to the plug-in.
#include "interpose.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace modhost {

namespace {

constexpr size_t kThunkBytes = 32;
constexpr size_t kMaxEntries = 512;

struct Entry {
    void* original;     // what the entry held: the function
    uint32_t name;      // index into g_counts
};

struct Count {
    uint32_t in_process, in_events, first_clock;
    const char* first_in;
};

Entry g_entries[kMaxEntries];
size_t g_entry_count = 0;
std::vector<std::string> g_names;
std::vector<Count> g_counts;
unsigned char* g_code = nullptr;

// The thread that runs the host (a plug-in's own threads may do what they like).
uintptr_t ThisThread() {
#ifdef _WIN32
    return uintptr_t(GetCurrentThreadId());
#else
    return uintptr_t(pthread_self());
#endif
}

// What the host is calling now (CountImportsIn), and on which thread.
const char* volatile g_in = nullptr;
volatile bool g_event = false;
volatile uint32_t g_clock = 0;
volatile uintptr_t g_thread = 0;

// Called by every thunk. It runs inside the plug-in's call, so it calls nothing that could
// wait or allocate.
extern "C" __attribute__((force_align_arg_pointer, used)) void ModhostImportHit(uint32_t entry) {
    const char* in = g_in;
    if (!in || entry >= g_entry_count || ThisThread() != g_thread) return;
    Count& c = g_counts[g_entries[entry].name];
    if (c.in_process + c.in_events == 0) {
        c.first_clock = g_clock;
        c.first_in = in;
    }
    if (g_event)
        __atomic_add_fetch(&c.in_events, 1, __ATOMIC_RELAXED);
    else
        __atomic_add_fetch(&c.in_process, 1, __ATOMIC_RELAXED);
}

void Put32(unsigned char* at, uint32_t v) { memcpy(at, &v, 4); }

// Writes the thunk of entry n at its place in g_code.
void WriteThunk(size_t n) {
    unsigned char* t = g_code + n * kThunkBytes;
    void (*hit)(uint32_t) = &ModhostImportHit;
    uint32_t hit_address;
    memcpy(&hit_address, &hit, 4);
    const unsigned char code[] = {
        0x50, 0x51, 0x52,              // push eax, ecx, edx
        0x68, 0, 0, 0, 0,              // push imm32 (entry number)
        0xB8, 0, 0, 0, 0,              // mov eax, imm32 (ImportHit)
        0xFF, 0xD0,                    // call eax
        0x83, 0xC4, 0x04,              // add esp, 4
        0x5A, 0x59, 0x58,              // pop edx, ecx, eax
        0xFF, 0x25, 0, 0, 0, 0,        // jmp [imm32] (the original)
    };
    static_assert(sizeof code <= kThunkBytes, "a thunk fits its place");
    memcpy(t, code, sizeof code);
    Put32(t + 4, uint32_t(n));
    Put32(t + 9, hit_address);
    Put32(t + 23, uint32_t(reinterpret_cast<uintptr_t>(&g_entries[n].original)));
    memset(t + sizeof code, 0xCC, kThunkBytes - sizeof code);  // int3
}

int NameIndex(const char* name) {
    for (size_t i = 0; i < g_names.size(); ++i)
        if (g_names[i] == name) return int(i);
    return -1;
}

// ---- the platform's part: executable memory, and the walk over the import entries ----

#ifdef _WIN32

unsigned char* AllocateCode(size_t bytes) {
    return static_cast<unsigned char*>(
        VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}
bool SealCode(unsigned char* code, size_t bytes) {
    DWORD old = 0;
    if (!VirtualProtect(code, bytes, PAGE_EXECUTE_READ, &old)) return false;
    FlushInstructionCache(GetCurrentProcess(), code, bytes);
    return true;
}
bool WriteEntry(void** entry, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old)) return false;
    *entry = value;
    VirtualProtect(entry, sizeof *entry, old, &old);
    return true;
}

// Every import by name in the PE import directory: (function name, its address table entry).
template <typename Visit>
bool ForEachImport(const void* base_address, Visit visit, std::string* error) {
    const unsigned char* base = static_cast<const unsigned char*>(base_address);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (!base || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        *error = "the library's image has no MZ header";
        return false;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) {
        *error = "the library's image has no PE header";
        return false;
    }
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return true;  // imports nothing
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
        if (!d->OriginalFirstThunk) continue;  // names overwritten by the binding: not readable
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<unsigned char*>(base) + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
            const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            visit(reinterpret_cast<const char*>(by_name->Name), reinterpret_cast<void**>(&slots->u1.Function));
        }
    }
    return true;
}

#else

unsigned char* AllocateCode(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}
bool SealCode(unsigned char* code, size_t bytes) {
    return mprotect(code, bytes, PROT_READ | PROT_EXEC) == 0;
}

// The part of the library that is read-only after relocation (RELRO), for WriteEntry.
uintptr_t g_relro_from = 0, g_relro_to = 0;

bool WriteEntry(void** entry, void* value) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(entry);
    void* first = reinterpret_cast<void*>(at & ~(page - 1));
    const size_t length = ((at + sizeof *entry + page - 1) & ~(page - 1)) - (at & ~(page - 1));
    if (mprotect(first, length, PROT_READ | PROT_WRITE) != 0) return false;
    *entry = value;
    if (at >= g_relro_from && at < g_relro_to) mprotect(first, length, PROT_READ);
    return true;
}

struct Object {
    uintptr_t inside;  // an address in the library
    uintptr_t base = 0;
    const Elf32_Phdr* phdr = nullptr;
    int phnum = 0;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
    Object* o = static_cast<Object*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const Elf32_Phdr& p = info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && o->inside >= from && o->inside < from + p.p_memsz) {
            o->base = info->dlpi_addr;
            o->phdr = info->dlpi_phdr;
            o->phnum = info->dlpi_phnum;
            return 1;
        }
    }
    return 0;
}

// Every R_386_JMP_SLOT and R_386_GLOB_DAT relocation of an undefined symbol in the
// library's dynamic relocations: (symbol name, its GOT entry).
template <typename Visit>
bool ForEachImport(const void* base_address, Visit visit, std::string* error) {
    Object o;
    o.inside = reinterpret_cast<uintptr_t>(base_address);
    if (!base_address || !dl_iterate_phdr(&FindObject, &o)) {
        *error = "the library is not among the loaded objects";
        return false;
    }
    const Elf32_Dyn* dyn = nullptr;
    for (int i = 0; i < o.phnum; ++i) {
        if (o.phdr[i].p_type == PT_DYNAMIC) dyn = reinterpret_cast<const Elf32_Dyn*>(o.base + o.phdr[i].p_vaddr);
        if (o.phdr[i].p_type == PT_GNU_RELRO) {
            g_relro_from = o.base + o.phdr[i].p_vaddr;
            g_relro_to = g_relro_from + o.phdr[i].p_memsz;
        }
    }
    if (!dyn) {
        *error = "the library has no dynamic section";
        return false;
    }
    // The loader may have relocated the section's addresses in place, or not.
    auto at = [&](Elf32_Addr a) { return a < o.base ? o.base + a : uintptr_t(a); };
    const Elf32_Sym* symbols = nullptr;
    const char* strings = nullptr;
    struct Table {
        uintptr_t rel = 0;
        size_t bytes = 0;
    } tables[2];
    bool rela = false;
    for (; dyn->d_tag != DT_NULL; ++dyn) {
        switch (dyn->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const Elf32_Sym*>(at(dyn->d_un.d_ptr)); break;
            case DT_STRTAB: strings = reinterpret_cast<const char*>(at(dyn->d_un.d_ptr)); break;
            case DT_REL: tables[0].rel = at(dyn->d_un.d_ptr); break;
            case DT_RELSZ: tables[0].bytes = dyn->d_un.d_val; break;
            case DT_JMPREL: tables[1].rel = at(dyn->d_un.d_ptr); break;
            case DT_PLTRELSZ: tables[1].bytes = dyn->d_un.d_val; break;
            case DT_PLTREL: rela = dyn->d_un.d_val == DT_RELA; break;
            default: break;
        }
    }
    if (!symbols || !strings || rela) {
        *error = "the library's dynamic section has no symbol table, or RELA relocations";
        return false;
    }
    for (const Table& t : tables) {
        const auto* rel = reinterpret_cast<const Elf32_Rel*>(t.rel);
        for (size_t i = 0; rel && i < t.bytes / sizeof *rel; ++i) {
            const unsigned type = ELF32_R_TYPE(rel[i].r_info);
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            const Elf32_Sym& s = symbols[ELF32_R_SYM(rel[i].r_info)];
            if (s.st_shndx != SHN_UNDEF) continue;  // the library's own
            visit(strings + s.st_name, reinterpret_cast<void**>(o.base + rel[i].r_offset));
        }
    }
    return true;
}

#endif

}  // namespace

int InterposeImports(const sehost::Library& library, const std::vector<std::string>& names,
                     std::string* error) {
    // Once per process: the entries point at the thunks from then on.
    static const void* watched = nullptr;
    static int patched = 0;
    if (watched) {
        if (watched != library.Base() || names != g_names) {
            *error = "the imports of another library, or other names, are watched already";
            return -1;
        }
        g_counts.assign(names.size(), Count{});
        return patched;
    }
    g_names = names;
    g_counts.assign(names.size(), Count{});
    // First the entries, then their thunks, then the entries pointed at the thunks: the
    // library calls nothing while this runs.
    std::vector<void**> slots;
    bool too_many = false;
    const bool read = ForEachImport(
        library.Base(),
        [&](const char* name, void** slot) {
            const int n = NameIndex(name);
            if (n < 0 || !*slot) return;
            if (g_entry_count == kMaxEntries) {
                too_many = true;
                return;
            }
            g_entries[g_entry_count++] = {*slot, uint32_t(n)};
            slots.push_back(slot);
        },
        error);
    if (!read) return -1;
    if (too_many) {
        *error = "more than " + std::to_string(kMaxEntries) + " import entries to watch";
        return -1;
    }
    watched = library.Base();
    if (slots.empty()) return 0;
    const size_t bytes = g_entry_count * kThunkBytes;
    g_code = AllocateCode(bytes);
    if (!g_code) {
        *error = "no memory for the thunks";
        return -1;
    }
    for (size_t n = 0; n < g_entry_count; ++n) WriteThunk(n);
    if (!SealCode(g_code, bytes)) {
        *error = "the thunks cannot be made executable";
        return -1;
    }
    for (size_t n = 0; n < slots.size(); ++n)
        if (!WriteEntry(slots[n], g_code + n * kThunkBytes)) {
            *error = "an import entry cannot be written";
            return -1;
        }
    patched = int(slots.size());
    return patched;
}

void CountImportsIn(const char* in, bool event, uint32_t clock) {
    g_thread = ThisThread();
    g_event = event;
    g_clock = clock;
    g_in = in;
}

std::vector<ImportCalls> CountedImports() {
    std::vector<ImportCalls> out;
    for (size_t i = 0; i < g_counts.size(); ++i) {
        const Count& c = g_counts[i];
        if (c.in_process + c.in_events == 0) continue;
        out.push_back({g_names[i], c.in_process, c.in_events, c.first_clock, c.first_in});
    }
    return out;
}

}  // namespace modhost
