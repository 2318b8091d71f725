// imports.cpp - walking a loaded library's import slots, and writing them.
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

#ifdef _WIN32

// Every import by name in the PE import directory of the image at the library's base.
bool ForEachImport(const Library& library, const std::function<void(const Import&)>& visit,
                   std::string* error) {
    const unsigned char* base = static_cast<const unsigned char*>(library.Base());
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
            visit({reinterpret_cast<const char*>(by_name->Name),
                   reinterpret_cast<void**>(&slots->u1.Function), false});
        }
    }
    return true;
}

bool WriteImportSlot(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return true;
}

#else

namespace {

// The loaded object that maps an address, as dl_iterate_phdr tells it.
struct Object {
    uintptr_t inside;  // the address looked for
    uintptr_t base = 0;
    const Elf32_Phdr* phdr = nullptr;
    int phnum = 0;

    // The object's program header of `type`, or null.
    const Elf32_Phdr* Header(Elf32_Word type) const {
        for (int i = 0; i < phnum; ++i)
            if (phdr[i].p_type == type) return &phdr[i];
        return nullptr;
    }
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

// The object that maps `address`; false when none does.
bool ObjectAt(const void* address, Object* o) {
    o->inside = reinterpret_cast<uintptr_t>(address);
    return address && dl_iterate_phdr(&FindObject, o);
}

// What the dynamic section says of the symbols and the relocations.
struct Dynamic {
    const Elf32_Sym* symbols = nullptr;
    const char* strings = nullptr;
    struct Table {
        uintptr_t rel = 0;
        size_t bytes = 0;
    } tables[2];  // DT_REL (the GLOB_DAT ones), DT_JMPREL (the JMP_SLOT ones)
    bool rela = false;
};

Dynamic ReadDynamic(const Object& o, const Elf32_Dyn* dyn) {
    // The loader may have relocated the section's addresses in place, or not.
    auto at = [&](Elf32_Addr a) { return a < o.base ? o.base + a : uintptr_t(a); };
    Dynamic d;
    for (; dyn->d_tag != DT_NULL; ++dyn) {
        switch (dyn->d_tag) {
            case DT_SYMTAB: d.symbols = reinterpret_cast<const Elf32_Sym*>(at(dyn->d_un.d_ptr)); break;
            case DT_STRTAB: d.strings = reinterpret_cast<const char*>(at(dyn->d_un.d_ptr)); break;
            case DT_REL: d.tables[0].rel = at(dyn->d_un.d_ptr); break;
            case DT_RELSZ: d.tables[0].bytes = dyn->d_un.d_val; break;
            case DT_JMPREL: d.tables[1].rel = at(dyn->d_un.d_ptr); break;
            case DT_PLTRELSZ: d.tables[1].bytes = dyn->d_un.d_val; break;
            case DT_PLTREL: d.rela = dyn->d_un.d_val == DT_RELA; break;
            default: break;
        }
    }
    return d;
}

}  // namespace

// Every R_386_GLOB_DAT and R_386_JMP_SLOT relocation in the library's dynamic relocations.
bool ForEachImport(const Library& library, const std::function<void(const Import&)>& visit,
                   std::string* error) {
    Object o;
    if (!ObjectAt(library.Base(), &o)) {
        *error = "the library is not among the loaded objects";
        return false;
    }
    const Elf32_Phdr* dynamic = o.Header(PT_DYNAMIC);
    if (!dynamic) {
        *error = "the library has no dynamic section";
        return false;
    }
    const Dynamic d = ReadDynamic(o, reinterpret_cast<const Elf32_Dyn*>(o.base + dynamic->p_vaddr));
    if (!d.symbols || !d.strings || d.rela) {
        *error = "the library's dynamic section has no symbol table, or RELA relocations";
        return false;
    }
    for (const Dynamic::Table& t : d.tables) {
        const auto* rel = reinterpret_cast<const Elf32_Rel*>(t.rel);
        for (size_t i = 0; rel && i < t.bytes / sizeof *rel; ++i) {
            const unsigned type = ELF32_R_TYPE(rel[i].r_info);
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            const Elf32_Sym& s = d.symbols[ELF32_R_SYM(rel[i].r_info)];
            visit({d.strings + s.st_name, reinterpret_cast<void**>(o.base + rel[i].r_offset),
                   s.st_shndx != SHN_UNDEF});
        }
    }
    return true;
}

bool WriteImportSlot(void** slot, void* value) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    void* first = reinterpret_cast<void*>(at & ~(page - 1));
    const size_t length = ((at + sizeof *slot + page - 1) & ~(page - 1)) - (at & ~(page - 1));
    // The pages that the loader made read-only after relocation go back to read-only: those
    // wholly inside PT_GNU_RELRO (a last page it shares with other data stays writable). The
    // rest of the object's data was writable before.
    bool relro = false;
    Object o;
    if (ObjectAt(slot, &o))
        if (const Elf32_Phdr* r = o.Header(PT_GNU_RELRO)) {
            const uintptr_t from = (o.base + r->p_vaddr) & ~(page - 1);
            const uintptr_t to = (o.base + r->p_vaddr + r->p_memsz) & ~(page - 1);
            relro = at >= from && at + sizeof *slot <= to;
        }
    if (mprotect(first, length, PROT_READ | PROT_WRITE) != 0) return false;
    *slot = value;
    if (relro) mprotect(first, length, PROT_READ);
    return true;
}

#endif

void* ReplaceImport(const Library& library, const char* function, void* replacement) {
    if (!function) return nullptr;
    void* previous = nullptr;
    bool found = false;
    std::string error;
    ForEachImport(
        library,
        [&](const Import& import) {
            if (strcmp(import.name, function) != 0) return;
            if (!found) previous = *import.slot;
            found = true;
            WriteImportSlot(import.slot, replacement);
        },
        &error);
    return found ? previous : nullptr;
}

}  // namespace sehost
