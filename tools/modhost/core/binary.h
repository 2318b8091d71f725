// core/binary.h - what a plug-in library's file says about itself, read from its bytes without
// loading it: the format, its exports and imports, a thread-local storage directory or segment,
// the version resource (Windows), the header's fields and its debug link. A Windows DLL (PE32,
// i386) or a Linux shared object (ELF32, i386), on either platform.
#ifndef MODHOST_CORE_BINARY_H
#define MODHOST_CORE_BINARY_H

#include <stdint.h>

#include <string>
#include <vector>

namespace modhost {

struct BinaryFacts {
    enum class Format { Pe, Elf } format = Format::Pe;
    std::vector<std::string> exports;  // the names it exports (ELF: defined dynamic symbols)
    struct Import {
        std::string library;   // PE: the DLL named; ELF: "" (the loader finds it)
        std::string function;  // "#N" for an import by ordinal
    };
    std::vector<Import> imports;
    std::vector<std::string> needed;  // the libraries it names: PE its import DLLs, ELF DT_NEEDED
    bool tls = false;                 // a TLS directory (PE) or a PT_TLS segment (ELF)
    bool version_resource = false;    // PE: a VERSIONINFO resource
    std::string file_version;         // its StringFileInfo FileVersion, as written
    // PE header fields.
    uint16_t os_version[2] = {0, 0}, subsystem_version[2] = {0, 0};
    uint32_t time_stamp = 0;
    uint32_t image_base = 0;  // PE: where its addresses are counted from; ELF: 0
    uint16_t dll_characteristics = 0;
    std::vector<std::string> sections;  // section names, in order
    std::string debug_link;             // the .gnu_debuglink file name, or ""
    // Where code is entered from outside, at addresses as a disassembly counts them (ELF: its
    // own; PE: image base + RVA): each exported function, and what the loader calls first (the
    // DLL's entry point; a shared object's DT_INIT and each DT_INIT_ARRAY entry).
    struct Entry {
        std::string name;  // the export's name, or "the DLL's entry point", "DT_INIT", "DT_INIT_ARRAY[N]"
        uint32_t address;
        bool exported;
    };
    std::vector<Entry> entries;
    uint64_t bytes = 0;                 // the file's size
};

// Reads the library at `path`. False, with *error, for a file that is not one of the two
// formats or whose tables do not hold together.
bool ReadBinary(const std::string& path, BinaryFacts* facts, std::string* error);

}  // namespace modhost

#endif  // MODHOST_CORE_BINARY_H
