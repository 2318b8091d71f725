// imports.cpp - rewriting a loaded library's import slots for one function.
#include "sehost/imports.h"

#include <stdint.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace sehost {

namespace {

// Writes `value` into the slot at `slot`, which may lie on a read-only page.
bool WriteSlot(void** slot, void* value) {
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, old, &ignored);
    return true;
#else
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~(page - 1));
    // The GOT is read-only after relocation (RELRO); it stays writable from here on.
    if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return false;
    *slot = value;
    return true;
#endif
}

#ifdef _WIN32

// Every IAT slot of the image at `base` that imports `function` by name.
template <class Visit>
void ForEachSlot(const unsigned char* base, const char* function, Visit&& visit) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name; ++d) {
        if (!d->OriginalFirstThunk) continue;  // no names left to match
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<void**>(const_cast<unsigned char*>(base) + d->FirstThunk);
        for (size_t i = 0; names[i].u1.AddressOfData; ++i) {
            if (names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) visit(&slots[i]);
        }
    }
}

#else

struct Found {
    const void* base;
    ElfW(Addr) load = 0;
    const ElfW(Dyn)* dynamic = nullptr;
};

int FindObject(struct dl_phdr_info* info, size_t, void* data) {
    Found* found = static_cast<Found*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (reinterpret_cast<uintptr_t>(found->base) < start ||
            reinterpret_cast<uintptr_t>(found->base) >= start + ph.p_memsz)
            continue;
        found->load = info->dlpi_addr;
        for (int j = 0; j < info->dlpi_phnum; ++j)
            if (info->dlpi_phdr[j].p_type == PT_DYNAMIC)
                found->dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr +
                                                                    info->dlpi_phdr[j].p_vaddr);
        return 1;
    }
    return 0;
}

// Every GOT slot of the object mapped at `base` that the dynamic linker fills with `function`.
template <class Visit>
void ForEachSlot(const void* base, const char* function, Visit&& visit) {
    Found found{base};
    if (!dl_iterate_phdr(&FindObject, &found) || !found.dynamic) return;
    // The loader has relocated these addresses in place; an untouched one is still relative.
    auto address = [&](ElfW(Addr) a) { return a < found.load ? a + found.load : a; };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    const ElfW(Rel)* tables[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn)* d = found.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr)); break;
            case DT_STRTAB: strings = reinterpret_cast<const char*>(address(d->d_un.d_ptr)); break;
            case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rel)*>(address(d->d_un.d_ptr)); break;
            case DT_PLTRELSZ: sizes[0] = d->d_un.d_val; break;
            case DT_REL: tables[1] = reinterpret_cast<const ElfW(Rel)*>(address(d->d_un.d_ptr)); break;
            case DT_RELSZ: sizes[1] = d->d_un.d_val; break;
            default: break;
        }
    }
    if (!symbols || !strings) return;
    for (int t = 0; t < 2; ++t) {
        if (!tables[t]) continue;
        for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rel)); ++i) {
            const ElfW(Rel)& r = tables[t][i];
            const unsigned type = ELF32_R_TYPE(r.r_info);
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            if (strcmp(strings + symbols[ELF32_R_SYM(r.r_info)].st_name, function) != 0) continue;
            visit(reinterpret_cast<void**>(found.load + r.r_offset));
        }
    }
}

#endif

}  // namespace

void* ReplaceImport(const Library& library, const char* function, void* replacement) {
    const void* base = library.Base();
    if (!base || !function) return nullptr;
    void* previous = nullptr;
    bool found = false;
    ForEachSlot(static_cast<const unsigned char*>(base), function, [&](void** slot) {
        if (!found) previous = *slot;
        found = true;
        WriteSlot(slot, replacement);
    });
    return found ? previous : nullptr;
}

}  // namespace sehost
