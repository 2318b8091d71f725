// core/binary.cpp - a PE32 or ELF32 file's tables, read from its bytes (binary.h). Every offset
// is checked against the file's size before it is read: the file is the plug-in's, not ours.
#include "core/binary.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace modhost {

namespace {

// The file's bytes, read with bounds: a read past the end answers 0 and marks the file bad.
struct Bytes {
    std::string data;
    // Nothing clears this once it is set, so a reader can run through several tables and test it
    // once at the end; the longer loops test it as they go, to stop early.
    bool bad = false;
    template <class T>
    T At(uint64_t offset) {
        T v{};
        // The remainder is compared, not offset + sizeof(T), because that sum could wrap for an
        // offset near UINT64_MAX, the value Pe::Offset answers for an unmapped RVA. Such a read
        // sets bad instead.
        if (offset > data.size() || data.size() - offset < sizeof(T)) {
            bad = true;
            return v;
        }
        memcpy(&v, data.data() + offset, sizeof v);  // little-endian, as both formats are here
        return v;
    }
    uint8_t U8(uint64_t o) { return At<uint8_t>(o); }
    uint16_t U16(uint64_t o) { return At<uint16_t>(o); }
    uint32_t U32(uint64_t o) { return At<uint32_t>(o); }
    // A text that ends at its first zero byte, at most `max` bytes.
    std::string Text(uint64_t offset, size_t max = 4096) {
        // Reaching the end of the file before a zero byte marks the file bad and answers what was
        // gathered; reaching `max` is no error and just cuts the text.
        std::string s;
        for (size_t i = 0; i < max; ++i) {
            if (offset + i >= data.size()) {
                bad = true;
                return s;
            }
            const char c = data[size_t(offset + i)];
            if (!c) return s;
            s += c;
        }
        return s;
    }
};

// ---- PE ------------------------------------------------------------------------------------

struct Section {
    std::string name;
    uint32_t rva, size, offset, raw_size;
};

struct Pe {
    // A reference, so that a bad read made while walking any directory is seen by ReadPe's last
    // check.
    Bytes& b;
    std::vector<Section> sections;
    // The file offset of an RVA, or UINT64_MAX when no section holds it.
    uint64_t Offset(uint32_t rva) const {
        // Memory past raw_size is zero-filled by the loader and has no bytes in the file. With rva
        // 0x1000, size 0x300, raw_size 0x200 and offset 0x400, RVA 0x1150 gives 0x550, while
        // 0x1250 gives UINT64_MAX.
        for (const Section& s : sections)
            if (rva >= s.rva && rva - s.rva < std::max(s.size, s.raw_size) && rva - s.rva < s.raw_size)
                return uint64_t(s.offset) + (rva - s.rva);
        return UINT64_MAX;
    }
};

// Walks the name table and the ordinal table in step: entry i of one belongs to entry i of the
// other. A function exported by ordinal alone has no name here and is not listed. Needs
// pe.sections filled and image_base set.
void PeExports(Pe& pe, uint32_t rva, BinaryFacts* f) {
    const uint64_t dir = pe.Offset(rva);
    if (dir == UINT64_MAX) return;
    const uint32_t functions = pe.b.U32(dir + 20), names = pe.b.U32(dir + 24), address_table = pe.b.U32(dir + 28),
                   name_table = pe.b.U32(dir + 32), ordinal_table = pe.b.U32(dir + 36);
    for (uint32_t i = 0; i < names && i < 65536 && !pe.b.bad; ++i) {
        // Two lookups: the name table is found by its RVA, and each of its entries is itself the
        // RVA of a text.
        const uint64_t name = pe.Offset(pe.b.U32(pe.Offset(name_table) + 4ull * i));
        if (name == UINT64_MAX) break;
        f->exports.push_back(pe.b.Text(name, 1024));
        const uint16_t ordinal = pe.b.U16(pe.Offset(ordinal_table) + 2ull * i);
        // The value read is an index into the address table, not yet increased by the ordinal
        // base, so it is compared with the number of functions. A name whose index is out of range
        // stays in exports but gets no entry.
        if (ordinal < functions)
            f->entries.push_back({f->exports.back(), f->image_base + pe.b.U32(pe.Offset(address_table) + 4ull * ordinal), true});
    }
}

// One descriptor of 20 bytes per library, each leading to a zero-ended list of 4-byte entries. The
// limits on n and k bound the work when a terminator is absent.
void PeImports(Pe& pe, uint32_t rva, BinaryFacts* f) {
    uint64_t dir = pe.Offset(rva);
    for (int n = 0; dir != UINT64_MAX && n < 1024 && !pe.b.bad; ++n, dir += 20) {
        const uint32_t lookup = pe.b.U32(dir), name = pe.b.U32(dir + 12), iat = pe.b.U32(dir + 16);
        if (!lookup && !name && !iat) break;
        const std::string library = pe.b.Text(pe.Offset(name), 256);
        f->needed.push_back(library);
        // The lookup table is preferred; a linker may leave it out, and in the file the address
        // table then holds the same entries.
        uint64_t entry = pe.Offset(lookup ? lookup : iat);
        for (int k = 0; entry != UINT64_MAX && k < 65536 && !pe.b.bad; ++k, entry += 4) {
            const uint32_t e = pe.b.U32(entry);
            if (!e) break;
            // The top bit marks an import by ordinal: 0x80000011 becomes "#17". Otherwise the
            // entry is the RVA of a 2-byte hint followed by the name, hence the + 2.
            const std::string function = (e & 0x80000000u) ? "#" + std::to_string(e & 0xFFFF)
                                                            : pe.b.Text(pe.Offset(e & 0x7FFFFFFFu) + 2, 1024);
            f->imports.push_back({library, function});
        }
    }
}

// A UTF-16 text of a version block, as bytes (the keys and values are ASCII in practice).
std::string Utf16(Bytes& b, uint64_t at, uint64_t end, uint64_t* after) {
    std::string s;
    while (at + 2 <= end) {
        const uint16_t c = b.U16(at);
        // Moved on before the test for zero, so that *after lies past the terminator, where the
        // padding before the value starts.
        at += 2;
        if (!c) break;
        s += c < 0x80 ? char(c) : '?';
    }
    *after = at;
    return s;
}

// The FileVersion text of a VS_VERSIONINFO block at [at, at + length): its blocks walked down
// to StringFileInfo's first table.
void VersionStrings(Bytes& b, uint64_t at, uint64_t end, int depth, BinaryFacts* f) {
    while (at + 6 <= end && depth < 4 && !b.bad) {
        const uint16_t length = b.U16(at), value_length = b.U16(at + 2), type = b.U16(at + 4);
        // A length under the 6-byte header could leave `at` where it is and loop for ever; one
        // past `end` would reach outside the parent block.
        if (length < 6 || at + length > end) return;
        uint64_t p;
        const std::string key = Utf16(b, at + 6, at + length, &p);
        // Values and children start on 4-byte boundaries, so the position is rounded up: 0x5A
        // becomes 0x5C, and 0x5C stays.
        p = (p + 3) & ~uint64_t(3);
        // A text value's length counts 16-bit units, a binary one's counts bytes.
        const uint64_t value_bytes = type == 1 ? 2ull * value_length : value_length;
        if (key == "FileVersion" && type == 1 && f->file_version.empty()) {
            uint64_t unused;
            f->file_version = Utf16(b, p, std::min<uint64_t>(p + value_bytes, at + length), &unused);
        }
        const uint64_t children = (p + value_bytes + 3) & ~uint64_t(3);
        // Depth 0 is the root block, depth 1 its children, of which StringFileInfo alone is
        // entered, depth 2 the string tables and depth 3 the strings. The first FileVersion that
        // is not empty wins, as line order decides and later ones are ignored.
        if (depth == 0 || key == "StringFileInfo" || depth == 2) VersionStrings(b, children, at + length, depth + 1, f);
        at = (at + length + 3) & ~uint64_t(3);
    }
}

// RT_VERSION (16) in the resource tree: type, then its first name, then its first language.
void PeVersion(Pe& pe, uint32_t rva, BinaryFacts* f) {
    // Offsets inside the tree count from this root, not from the image base; the RVA in the final
    // data entry is the exception.
    const uint64_t root = pe.Offset(rva);
    if (root == UINT64_MAX) return;
    uint64_t dir = root;
    uint32_t wanted = 16;
    for (int level = 0; level < 3; ++level) {
        // Entries with a name and entries with a number are counted apart but stored as one run of
        // 8-byte pairs.
        const uint32_t count = uint32_t(pe.b.U16(dir + 12)) + pe.b.U16(dir + 14);
        uint64_t next = UINT64_MAX;
        for (uint32_t i = 0; i < count && i < 4096 && !pe.b.bad; ++i) {
            const uint32_t id = pe.b.U32(dir + 16 + 8ull * i), to = pe.b.U32(dir + 20 + 8ull * i);
            // The type level is searched for the wanted number, and a set top bit means a named
            // type. The two levels below take their first entry whatever its id.
            if (level == 0 && ((id & 0x80000000u) || id != wanted)) continue;
            next = root + (to & 0x7FFFFFFFu);
            if (level == 2 && (to & 0x80000000u)) return;  // a leaf must be data
            if (level < 2 && !(to & 0x80000000u)) return;
            break;
        }
        if (next == UINT64_MAX) return;
        dir = next;
    }
    // `dir` now stands at the data entry: the RVA of the version block, then its size.
    const uint64_t data = pe.Offset(pe.b.U32(dir)), size = pe.b.U32(dir + 4);
    if (data == UINT64_MAX || pe.b.bad) return;
    f->version_resource = true;
    VersionStrings(pe.b, data, std::min<uint64_t>(data + size, pe.b.data.size()), 0, f);
}

bool ReadPe(Bytes& b, BinaryFacts* f, std::string* error) {
    const uint32_t pe_at = b.U32(0x3C);
    // The comma expression sets the message and yields false. A file too short to hold the offset
    // reads it as 0, finds "MZ" there instead of the signature, and fails here too.
    if (b.U32(pe_at) != 0x00004550u) return *error = "an MZ file without a PE header", false;
    if (b.U16(pe_at + 4) != 0x14C) return *error = "not an i386 PE image", false;
    const uint16_t count = b.U16(pe_at + 6), optional_size = b.U16(pe_at + 20);
    f->time_stamp = b.U32(pe_at + 8);
    const uint64_t opt = pe_at + 24;
    if (b.U16(opt) != 0x10B) return *error = "not a PE32 image", false;
    f->os_version[0] = b.U16(opt + 40), f->os_version[1] = b.U16(opt + 42);
    f->subsystem_version[0] = b.U16(opt + 48), f->subsystem_version[1] = b.U16(opt + 50);
    f->dll_characteristics = b.U16(opt + 70);
    f->image_base = b.U32(opt + 28);
    const uint32_t directories = b.U32(opt + 92);
    Pe pe{b, {}};
    // A long section name is "/N": N bytes into the string table after the symbols.
    const uint64_t strings = uint64_t(b.U32(pe_at + 12)) + 18ull * b.U32(pe_at + 16);
    for (uint32_t i = 0; i < count && i < 96; ++i) {
        // The section table follows the optional header, whose size is taken from the file header
        // rather than assumed.
        const uint64_t s = opt + optional_size + 40ull * i;
        std::string name = b.Text(s, 8);
        if (name.size() > 1 && name[0] == '/') name = b.Text(strings + strtoul(name.c_str() + 1, nullptr, 10), 256);
        // Added before the debug link is read, since pe.Offset must already know this section to
        // find its bytes. The directories below likewise wait until the loop has finished.
        pe.sections.push_back({name, b.U32(s + 12), b.U32(s + 8), b.U32(s + 20), b.U32(s + 16)});
        f->sections.push_back(name);
        if (name == ".gnu_debuglink") f->debug_link = b.Text(pe.Offset(b.U32(s + 12)), 256);
    }
    // A header may declare fewer directories than the usual 16; one beyond the count answers 0,
    // the same as an absent one.
    const auto dir_rva = [&](uint32_t k) { return k < directories ? b.U32(opt + 96 + 8ull * k) : 0u; };
    if (const uint32_t entry = b.U32(opt + 16)) f->entries.push_back({"the DLL's entry point", f->image_base + entry, false});
    if (dir_rva(0)) PeExports(pe, dir_rva(0), f);
    if (dir_rva(1)) PeImports(pe, dir_rva(1), f);
    if (dir_rva(2)) PeVersion(pe, dir_rva(2), f);
    f->tls = dir_rva(9) != 0;
    // On failure *f keeps whatever was gathered up to here, so a caller must go by the answer and
    // not by the contents.
    if (b.bad) return *error = "its tables point past the end of the file", false;
    return true;
}

// ---- ELF ------------------------------------------------------------------------------------

bool ReadElf(Bytes& b, BinaryFacts* f, std::string* error) {
    if (b.U8(4) != 1 || b.U8(5) != 1) return *error = "not a 32-bit little-endian ELF file", false;
    if (b.U16(18) != 3) return *error = "not an i386 ELF file", false;
    f->format = BinaryFacts::Format::Elf;
    const uint32_t phoff = b.U32(28), shoff = b.U32(32);
    const uint16_t phnum = b.U16(44), shnum = b.U16(48), shstrndx = b.U16(50);
    for (uint32_t i = 0; i < phnum && i < 256; ++i)
        if (b.U32(phoff + 32ull * i) == 7) f->tls = true;  // PT_TLS
    struct Sh { uint32_t name, type, addr, offset, size, link, entsize; };
    std::vector<Sh> sh;
    for (uint32_t i = 0; i < shnum && i < 4096; ++i) {
        const uint64_t s = shoff + 40ull * i;
        sh.push_back({b.U32(s), b.U32(s + 4), b.U32(s + 12), b.U32(s + 16), b.U32(s + 20), b.U32(s + 24), b.U32(s + 36)});
    }
    // The file offset of an address inside a section that has bytes in the file.
    const auto offset_of = [&](uint32_t address) -> uint64_t {
        // Type 8 (SHT_NOBITS) takes up no bytes in the file, and address 0 marks a section that is
        // not loaded.
        for (const Sh& s : sh)
            if (s.type != 8 && s.addr && address >= s.addr && address - s.addr < s.size) return uint64_t(s.offset) + (address - s.addr);
        return UINT64_MAX;
    };
    // With an index out of range the names are left empty, but the sections are still listed and
    // their tables still read.
    const uint64_t names = shstrndx < sh.size() ? sh[shstrndx].offset : 0;
    for (const Sh& s : sh) {
        const std::string name = names ? b.Text(names + s.name, 256) : "";
        f->sections.push_back(name);
        if (name == ".gnu_debuglink") f->debug_link = b.Text(s.offset, 256);
        if (s.link >= sh.size()) continue;
        // For the dynamic section and the dynamic symbols, the linked section is their string
        // table.
        const uint64_t strings = sh[s.link].offset;
        if (s.type == 6) {  // SHT_DYNAMIC: DT_NEEDED, DT_INIT, DT_INIT_ARRAY and its size
            uint32_t init_array = 0, init_array_bytes = 0;
            // Ends at the DT_NULL tag. A read past the end also answers 0, so a truncated table
            // stops the loop as well.
            for (uint64_t at = s.offset; at + 8 <= uint64_t(s.offset) + s.size && b.U32(at) != 0; at += 8) {
                const uint32_t tag = b.U32(at), value = b.U32(at + 4);
                if (tag == 1) f->needed.push_back(b.Text(strings + value, 256));
                if (tag == 12) f->entries.push_back({"DT_INIT", value, false});
                // Kept until the loop is over, because the array's address and its size are
                // separate tags that may come in either order.
                if (tag == 25) init_array = value;
                if (tag == 27) init_array_bytes = value;
            }
            // (The entries are relocated relative to the load address, which i386 keeps in place.)
            const uint64_t array = init_array ? offset_of(init_array) : UINT64_MAX;
            for (uint32_t k = 0; array != UINT64_MAX && k < init_array_bytes / 4 && k < 4096; ++k) {
                const uint32_t address = b.U32(array + 4ull * k);
                // 0 and -1 are fillers, not functions. `k` still counts them, so the number in the
                // name is the slot's place in the array.
                if (address && address != 0xFFFFFFFFu)
                    f->entries.push_back({"DT_INIT_ARRAY[" + std::to_string(k) + "]", address, false});
            }
        }
        if (s.type != 11) continue;  // SHT_DYNSYM
        // Starts one record in: symbol 0 is the reserved empty one.
        for (uint64_t at = s.offset + 16; at + 16 <= uint64_t(s.offset) + s.size && !b.bad; at += 16) {
            const std::string sym = b.Text(strings + b.U32(at), 1024);
            const uint8_t info = b.U8(at + 12), other = b.U8(at + 13);
            const uint16_t section = b.U16(at + 14);
            // Binding and type share a byte: 0x12 is binding 1 (global) and type 2 (function).
            // Local symbols are dropped below; global and weak ones stay.
            const int bind = info >> 4, type = info & 15;
            if (sym.empty() || (bind != 1 && bind != 2)) continue;
            // Section 0 means undefined here, so the loader must find it elsewhere. A defined
            // symbol counts as an export when its visibility is default and it is data, a function
            // or thread-local.
            if (section == 0) f->imports.push_back({"", sym});
            else if ((other & 3) == 0 && (type == 1 || type == 2 || type == 6)) {
                f->exports.push_back(sym);
                if (type == 2) f->entries.push_back({sym, b.U32(at + 4), true});  // STT_FUNC
            }
        }
    }
    if (b.bad) return *error = "its tables point past the end of the file", false;
    return true;
}

}  // namespace

// Reads the whole file into memory, then chooses the reader by the first bytes. *facts is reset
// once the file has opened, so nothing from an earlier call survives; if it cannot be opened,
// *facts is left as it was.
bool ReadBinary(const std::string& path, BinaryFacts* facts, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return *error = "cannot read it", false;
    Bytes b;
    b.data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    *facts = BinaryFacts();
    facts->bytes = b.data.size();
    if (b.data.compare(0, 2, "MZ") == 0) return ReadPe(b, facts, error);
    // The literal is split because E is a hex digit and would otherwise be taken into the \x
    // escape.
    if (b.data.compare(0, 4, "\x7f" "ELF") == 0) return ReadElf(b, facts, error);
    return *error = "neither a PE nor an ELF file", false;
}

}  // namespace modhost
