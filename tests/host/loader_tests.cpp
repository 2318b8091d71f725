// Loading libraries, reading module descriptions, list texts and the pin rule.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sehost/host.h"

using namespace sehost;

namespace {

std::string Scratch(const std::string& name) { return std::string(HOST_TEST_SCRATCH_DIR) + "/" + name; }

// Replaces a file left by an earlier run. The stream is closed on return, so the bytes are written
// out before the loader opens the path, and returning the path lets a table entry create its own
// file.
std::string WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string path = Scratch(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Stores the low byte first, as both header formats here need it: 0x8664 becomes 0x64, 0x86. The
// vector must already reach at + 1.
void Put16(std::vector<unsigned char>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

#ifndef _WIN32
// An ELF file header of the given class, byte order, type and machine, then zeros.
std::vector<unsigned char> ElfHeader(uint8_t elf_class, uint8_t data, uint16_t type,
                                     uint16_t machine) {
    // 64 bytes are a full ELF64 header and more than the 52 of an ELF32 one, so no case is too
    // short to hold its header. Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the
    // byte order (1 little, 2 big). Type and machine are stored low byte first even when the order
    // byte says big-endian, so that case rests on byte 5 alone.
    std::vector<unsigned char> b(64, 0);
    b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = elf_class, b[5] = data, b[6] = 1;
    Put16(b, 16, type);
    Put16(b, 18, machine);
    return b;
}
#else
// An MZ stub pointing at a PE file header of the given machine and characteristics.
std::vector<unsigned char> PeHeader(uint16_t machine, uint16_t characteristics) {
    // The field at 0x3C holds the offset of the PE signature, here 0x80; its higher bytes stay
    // zero. The machine follows the 4-byte signature at 0x84, and the characteristics lie 18 bytes
    // further on, at 0x96. Bit 0x2000 there marks a DLL: 0x2022 has it, 0x0102 does not.
    std::vector<unsigned char> b(0x100, 0);
    b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x80;
    b[0x80] = 'P', b[0x81] = 'E';
    Put16(b, 0x84, machine);
    Put16(b, 0x96, characteristics);
    return b;
}
#endif

// Stops before the terminating zero, so the file holds just the visible text.
std::vector<unsigned char> Text(const char* s) { return std::vector<unsigned char>(s, s + strlen(s)); }

struct LoadCase {
    const char* what;
    std::string path;
    LoadError error;
    const char* detail;  // part of the message after the error name
};

}  // namespace

TEST(Loader, SaysWhyALibraryCannotBeLoaded) {
    // Building the table also writes the files. The ELF headers vary around class 1, order 1, type
    // 3, machine 3, a 32-bit x86 shared library: ARM changes the machine, big-endian the order,
    // and the executable and the object the type. The "hollow" one changes nothing, so it passes
    // those checks and must fail later, as LoadError::Other.
    std::vector<LoadCase> cases = {
        {"missing file", Scratch("no-such-library.so"), LoadError::NoSuchFile, "nothing at that path"},
        {"missing directory", Scratch("no-such-dir/x.so"), LoadError::NoSuchFile, "nothing at that path"},
        {"directory", HOST_TEST_SCRATCH_DIR, LoadError::NotSharedLibrary, "a directory"},
        {"empty file", WriteFile("empty.so", {}), LoadError::NotSharedLibrary, ""},
        {"text file", WriteFile("text.so", Text("this is not a library\n")), LoadError::NotSharedLibrary, ""},
        {"lacks makeModule", HOST_TEST_HALF_LIBRARY, LoadError::MissingEntryPoint, "makeModule is not exported"},
#ifndef _WIN32
        {"real 64-bit library", HOST_TEST_ELF64_LIBRARY, LoadError::WrongArchitecture, "64-bit"},
        {"ELF64 x86-64 header", WriteFile("elf64.so", ElfHeader(2, 1, 3, 62)), LoadError::WrongArchitecture, "64-bit"},
        {"ELF32 ARM header", WriteFile("arm.so", ElfHeader(1, 1, 3, 40)), LoadError::WrongArchitecture, "machine 40"},
        {"big-endian header", WriteFile("be.so", ElfHeader(1, 2, 3, 3)), LoadError::WrongArchitecture, "big-endian"},
        {"ELF32 executable", WriteFile("exec.so", ElfHeader(1, 1, 2, 3)), LoadError::NotSharedLibrary, "executable"},
        {"ELF32 object", WriteFile("obj.so", ElfHeader(1, 1, 1, 3)), LoadError::NotSharedLibrary, "relocatable"},
        {"x86 header, no body", WriteFile("hollow.so", ElfHeader(1, 1, 3, 3)), LoadError::Other, ""},
#else
        {"64-bit DLL header", WriteFile("pe64.dll", PeHeader(0x8664, 0x2022)), LoadError::WrongArchitecture, "x86-64"},
        {"ARM DLL header", WriteFile("arm.dll", PeHeader(0x01C4, 0x2102)), LoadError::WrongArchitecture, "0x01C4"},
        {"x86 executable header", WriteFile("exe.dll", PeHeader(0x014C, 0x0102)), LoadError::NotSharedLibrary, "not a DLL"},
        {"MZ without PE", WriteFile("mz.dll", Text("MZ and then nothing of use at all, no header here..........")), LoadError::NotSharedLibrary, "PE"},
#endif
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        LoadError error = LoadError::None;
        std::string message;
        EXPECT_EQ(Library::Open(c.path, &error, &message), nullptr);
        EXPECT_EQ(error, c.error) << message;
        // A search limited to position 0 tests for a prefix: the message must begin with the path,
        // then the error's name, with the detail somewhere in the text.
        EXPECT_EQ(message.rfind(c.path + ": " + LoadErrorName(c.error) + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(c.detail), std::string::npos) << message;
    }
}

TEST(Loader, LoadsAPluginAndReadsItsDescription) {
    // Both start with values that a success must overwrite, so a loader that leaves them untouched
    // fails the checks below.
    LoadError error = LoadError::Other;
    std::string message = "stale";
    auto library = Library::Open(HOST_TEST_TINY_LIBRARY, &error, &message);
    ASSERT_NE(library, nullptr) << message;
    EXPECT_EQ(error, LoadError::None);
    EXPECT_EQ(message, "");
    EXPECT_EQ(library->Path(), HOST_TEST_TINY_LIBRARY);

    ModuleInfo info = ReadModuleInfo(*library);
    EXPECT_TRUE(info.ok);
    EXPECT_EQ(info.name, "Tiny");
    EXPECT_EQ(info.id, "tiny-module");
    EXPECT_EQ(info.about, "a test object");
    EXPECT_EQ(info.sdk_version, 2240);
    // The library describes one module, at index 0; asking for the next must give a result that is
    // not ok.
    EXPECT_FALSE(ReadModuleInfo(*library, 1).ok);

    // Objects of the loaded library can be driven like linked-in ones.
    auto instance = Instance::Create(*library, {}, &message);
    ASSERT_NE(instance, nullptr) << message;
    instance->Open();
    instance->Run(10);
    EXPECT_EQ(instance->ProcessCalls(), 1);
}

TEST(ParseList, NumbersLabelsByTheListRule) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int32_t>> items;
    };
    // A label without a number gets one more than the label before it, and the first gets 0.
    // "A=5,B,C=-3,D" gives 5, 6, -3, -2: an explicit number restarts the count, even downwards. An
    // empty piece between commas still takes a number, so B in "A,,B" is 2.
    const Case cases[] = {
        {"OFF=-1,1,2", {{"OFF", -1}, {"1", 0}, {"2", 1}}},
        {"OFF,ON", {{"OFF", 0}, {"ON", 1}}},
        {"Exponential,Linear", {{"Exponential", 0}, {"Linear", 1}}},
        {"A=5,B,C=-3,D", {{"A", 5}, {"B", 6}, {"C", -3}, {"D", -2}}},
        {"X=+7,Y", {{"X", 7}, {"Y", 8}}},
        {"Solo", {{"Solo", 0}}},
        {"A,,B", {{"A", 0}, {"", 1}, {"B", 2}}},
        {"A=x,B", {{"A=x", 0}, {"B", 1}}},  // no number after "=": the piece is the label
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        std::vector<ListItem> got = ParseList(c.text);
        ASSERT_EQ(got.size(), c.items.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.items[i].first);
            EXPECT_EQ(got[i].value, c.items[i].second);
        }
    }
}

TEST(GetsPin, FollowsTheGuiFlags) {
    // IO_UI_COMMUNICATION alone takes the pin away, and IO_UI_AND_DSP gives it back. The private,
    // patch store and repeatable flags do not change the answer in these cases.
    const std::pair<uint32_t, bool> cases[] = {
        {0, true},
        {IO_PRIVATE | IO_PATCH_STORE | IO_REPEATABLE, true},
        {IO_UI_COMMUNICATION, false},
        {IO_UI_COMMUNICATION | IO_PRIVATE, false},
        {IO_UI_COMMUNICATION | IO_UI_AND_DSP, true},
        {IO_UI_AND_DSP, true},
    };
    for (auto [flags, gets] : cases) EXPECT_EQ(GetsPin(flags), gets) << std::hex << flags;
}
