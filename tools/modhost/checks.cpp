// checks.cpp - the checks of modhost validate. Each judges the plug-in by what the host may
// rely on, never by what one particular plug-in does.
#include "checks.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "commands.h"
#include "info.h"
#include "isolate.h"
#include "stimulus.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace modhost {

// Qualified because a plain `Step` in here would find this member first and call itself without
// end.
void CheckContext::Step(const std::string& text) const { modhost::Step(text); }

// Throws on the first broken expectation, which ends the check, so the lines after an `Expect` may
// rely on its condition: a pointer tested here can be read on the next line. Both texts are
// arguments and are built even when `ok` is true, so they must be computable in the good case too.
// Where that would cost much, as for each sample in `ExpectFinite`, the caller tests first and
// passes false.
void Expect(bool ok, const std::string& expected, const std::string& got) {
    if (!ok) throw CheckFailure{expected, got};
}

// The name goes into the seed with the user's number, so two checks run with one seed draw
// different numbers, and adding or reordering checks leaves the draws of the others as they were.
// Renaming a check changes its draws. `std::hash` differs between standard libraries, so a seed
// repeats a run with the same build, not necessarily on another platform.
std::mt19937 CheckGenerator(uint32_t seed, const std::string& name) {
    std::seed_seq seq{seed, uint32_t(std::hash<std::string>()(name) & 0xFFFFFFFFu),
                      uint32_t(name.size())};
    return std::mt19937(seq);
}

namespace {

// ---- helpers --------------------------------------------------------------------------------

std::string Hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", unsigned(v));
    return buf;
}

// Keeps the low 32 bits, which is the whole address where pointers have 32 bits.
std::string Word(const void* p) { return Hex(uint32_t(reinterpret_cast<uintptr_t>(p))); }

// A text for a failure message: quoted, with unprintable bytes escaped, cut at 80 bytes.
std::string Shown(const char* text) {
    // Null comes back as a bare word without quotes, so that a message tells it from an empty
    // text, which is shown as a quoted name.
    if (!text) return "null";
    std::string s(text);
    // Counts bytes: a text of 80 stays whole, one of 81 loses its last byte and gets "..." after
    // the quoted part.
    const bool cut = s.size() > 80;
    if (cut) s.resize(80);
    return QuoteName(s.empty() ? std::string() : s) + (cut ? "..." : "");
}

// Where a text breaks the printable rule, or "" when it keeps it. Bytes 0x80 and above are
// left to the encoding; line feeds are allowed where `lines` says so.
std::string Unprintable(const char* text, bool lines) {
    // Read as unsigned bytes, since with a signed char the bytes from 0x80 up would be negative
    // and count as control characters. The walk stops at the first bad byte: "Gain" followed by
    // 0x07 gives "byte 0x07 at offset 4". A tab counts as unprintable, with or without `lines`.
    // `text` must not be null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x20 && *p != 0x7F) continue;
        if (lines && *p == '\n') continue;
        char buf[64];
        snprintf(buf, sizeof buf, "byte 0x%02X at offset %d", *p,
                 int(reinterpret_cast<const char*>(p) - text));
        return buf;
    }
    return "";
}

// Host callbacks of the objects that the checks drive without sehost::Instance: each call is
// counted and answered 0 (no pins, clock 0).
int g_raw_calls = 0;
// One count serves all raw objects, so a check that reads it sets it to 0 right before the call it
// judges, as `CheckUnknownOpcodes` does.
int32_t SE_CALL CountingCallback(SEModuleRecord*, int32_t, int32_t, int32_t, void*, float) {
    ++g_raw_calls;
    return 0;
}

// An object made with makeModule(0, 1) and driven through its record by hand.
struct RawObject {
    // The object is owned through this pointer, and the destructor closes it, so an `Expect` that
    // throws halfway still frees it. Pass a `RawObject` by reference: a copy would hold the same
    // record and send MD_CLOSE a second time. The constructor does not judge what makeModule
    // answered; `record` may be null until `RequireUsableRecord` has seen it.
    SEModuleRecord* record = nullptr;
    RawObject(const sehost::Library& lib, int32_t handle, bool null_callback = false) {
        record = static_cast<SEModuleRecord*>(
            lib.MakeModule(0, OT_DSP_MODULE, null_callback ? nullptr : &CountingCallback, handle));
    }
    ~RawObject() { Close(); }
    // Needs a record with a dispatcher and tests neither; call `RequireUsableRecord` first.
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr,
                     float option = 0.0f) {
        return record->dispatcher(record, opcode, index, value, pointer, option);
    }
    // Clearing `record` makes a second call do nothing, so a check can close by hand, under a step
    // of its own, and leave the destructor to run afterwards.
    void Close() {
        if (record && record->dispatcher) Dispatch(MD_CLOSE);
        record = nullptr;
    }
};

// A record the checks can drive by hand (objects.record judges its words).
void RequireUsableRecord(const SEModuleRecord* r, const char* what) {
    // The order of the two tests matters: the dispatcher is read only when the record is not null.
    // The message tells the two cases apart the same way.
    Expect(r != nullptr && r->dispatcher != nullptr,
           std::string(what) + ": makeModule(0, 1, ...) answers a record with a dispatcher",
           r ? "a null dispatcher" : "null");
}

// The host's own bound on an enumeration.
const int32_t kDescriptionBound = sehost::InstanceOptions{}.max_descriptions;

// MD_DESCRIBE_PIN 0, 1, ... into host-cleared records, until one answers 0 or the bound.
struct Enumeration {
    std::vector<SEPinProperties> records;
    // False means that the bound was reached without an answer of 0; `records` then holds
    // `kDescriptionBound` entries.
    bool ended = false;
};
// Stops at the first answer of 0 and drops the record that came with it; any other answer counts
// as a description. The records are copies, but the texts in them are still the plug-in's
// pointers.
Enumeration Enumerate(RawObject& object, const CheckContext& ctx) {
    Enumeration e;
    ctx.Step("MD_DESCRIBE_PIN 0, 1, ... (at most " + std::to_string(kDescriptionBound) + ")");
    for (int32_t d = 0; d < kDescriptionBound; ++d) {
        SEPinProperties p;
        // Cleared before each call, so a field the plug-in leaves alone reads as 0 or null. The
        // tests for fields it should not write, and the comparison of two readings, depend on
        // that.
        memset(&p, 0, sizeof p);
        if (object.Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0) {
            e.ended = true;
            break;
        }
        e.records.push_back(p);
    }
    return e;
}

// Equal pointers cover the case of two nulls. A null and an empty text are different: one null
// alone gives false before `strcmp` could read it.
bool SameText(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

// The same pin: fields equal, texts equal (wherever they live).
bool SameDescription(const SEPinProperties& a, const SEPinProperties& b) {
    return a.variable_address == b.variable_address && a.direction == b.direction &&
           a.datatype == b.datatype && a.flags == b.flags && a.reserved28 == b.reserved28 &&
           SameText(a.name, b.name) && SameText(a.default_value, b.default_value) &&
           SameText(a.datatype_extra, b.datatype_extra);
}

std::string DescriptionName(size_t d, const SEPinProperties& p) {
    return "description " + std::to_string(d) + (p.name ? " " + Shown(p.name) : "");
}

// The description records of one fresh object (a bounded enumeration, ended or not).
std::vector<SEPinProperties> Descriptions(CheckContext& ctx) {
    // The object is closed when this returns, while the texts of the records are read by the
    // callers afterwards. This relies on names, defaults and list texts that live as long as the
    // library, not as long as the object.
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    return Enumerate(object, ctx).records;
}

bool ParseInteger(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // `strtol` sets `errno` on overflow but does not clear it on success, so an old value would
    // make a good number fail.
    errno = 0;
    *value = strtol(text.c_str(), &end, 10);
    // The whole text has to be the number: "12" passes, "12 Hz" and "3.0" fail because `end` stops
    // before the space or the point. Leading spaces are skipped by `strtol` and pass. `*value` is
    // written even when the answer is false, so use it only after true.
    return errno == 0 && end && *end == '\0';
}

bool ParseDecimal(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    // `strtod` also reads "inf" and "nan", and turns a number too large, such as "1e999", into
    // infinity. The test for a finite value refuses all three, which is why `errno` is not needed
    // here as it is in `ParseInteger`.
    return end && *end == '\0' && std::isfinite(*value);
}

// The process's committed private memory (Windows) or its mapped size (Linux): memory that an
// allocation takes, whether or not it is touched.
size_t ProcessMemory() {
#ifdef _WIN32
    size_t total = 0;
    MEMORY_BASIC_INFORMATION m;
    // Walks the address space region by region; `VirtualQuery` fails beyond the last address the
    // process can use, and that ends the loop.
    for (uintptr_t at = 0x10000; VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m;) {
        // Reserved regions take no memory yet, and mapped files and loaded images are not what an
        // allocation takes, so neither is added.
        if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += m.RegionSize;
        const uintptr_t next = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
        // At the top of the address space the sum can wrap round to a small address; without this
        // the walk would start again from there.
        if (next <= at) break;
        at = next;
    }
    return total;
#else
    FILE* f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    // The first number in statm is the size in pages, so it is multiplied by the page size below:
    // 2500 pages of 4096 bytes are 10,240,000 bytes. It stays 0 where the file cannot be read.
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
#endif
}

// Render lengths grow with the level.
uint32_t RenderLength(const CheckContext& ctx) { return uint32_t(8192 * ctx.level); }

// ---- properties -----------------------------------------------------------------------------

// getModuleProperties(index) into a host record longer than SEModuleProperties, with a
// pattern in the bytes past its end: they must come back as they went.
void ExpectNothingPastRecord(CheckContext& ctx, int32_t index) {
    // The buffer has to stay longer than `SEModuleProperties`, or the loop below has nothing to
    // look at. The part inside the record is not judged here, since the plug-in may write there;
    // `ReadProperties` covers it.
    unsigned char bytes[256];
    memset(bytes, 0xA5, sizeof bytes);
    ctx.Step("getModuleProperties(" + std::to_string(index) + ", ...) into a longer record");
    ctx.library.GetModuleProperties(index, reinterpret_cast<SEModuleProperties*>(bytes));
    for (size_t i = sizeof(SEModuleProperties); i < sizeof bytes; ++i)
        Expect(bytes[i] == 0xA5,
               "getModuleProperties(" + std::to_string(index) + ") writes nothing past byte " +
                   std::to_string(sizeof(SEModuleProperties)) + " of the host's record",
               "byte " + std::to_string(i) + " changed");
}

// The properties the host reads, with what getModuleProperties broke on the way.
sehost::ModuleInfo ReadProperties(CheckContext& ctx, int32_t index) {
    ctx.Step("getModuleProperties(" + std::to_string(index) + ", ...)");
    // Judges the breaches but not `info.ok`, because the callers want opposite answers: index 0
    // must exist, the other indices must be refused. A refused index still has to leave the host's
    // words alone.
    sehost::ModuleInfo info = sehost::ReadModuleInfo(ctx.library, index);
    Expect(info.breaches.empty(), "getModuleProperties(" + std::to_string(index) + ") keeps the host's words",
           info.breaches.empty() ? "" : sehost::FormatBreaches(info.breaches));
    return info;
}

void CheckPropertiesIndex0(CheckContext& ctx) {
    const sehost::ModuleInfo info = ReadProperties(ctx, 0);
    // Comes before the texts are looked at, so that a refused module 0 is reported as such and not
    // as a missing name.
    Expect(info.ok, "getModuleProperties(0, ...) answers non-zero (module 0 exists)", "0");
    // The table refers to the strings in `info` and does not copy them, so `info` must outlive it.
    // Only the about text may hold line feeds.
    const struct {
        const char* field;
        const std::string& text;
        bool lines;
    } texts[] = {{"name", info.name, false}, {"id", info.id, false}, {"about", info.about, true}};
    for (const auto& t : texts) {
        const std::string bad = Unprintable(t.text.c_str(), t.lines);
        Expect(bad.empty(), std::string(t.field) + " of printable characters", Shown(t.text.c_str()) + ": " + bad);
    }
    // An empty text passes the loop above, since it has no bad byte, so presence is asked for
    // separately. The about text may be empty.
    Expect(!info.name.empty(), "a module name", "none (null or empty)");
    Expect(!info.id.empty(), "an identifier (patches store the module under it)", "none (null or empty)");
    // Four digits without a leading zero: 1000 and 9999 pass, 999 and 10000 do not.
    Expect(info.sdk_version >= 1000 && info.sdk_version <= 9999,
           "a frame version of four decimal digits", std::to_string(info.sdk_version));
    ExpectNothingPastRecord(ctx, 0);
    // The texts are constants of the library: asked again, the same.
    const sehost::ModuleInfo again = ReadProperties(ctx, 0);
    Expect(again.ok && again.name == info.name && again.id == info.id && again.about == info.about &&
               again.sdk_version == info.sdk_version,
           "the same properties on every call", "different ones on a later call");
}

void CheckPropertiesOthers(CheckContext& ctx) {
    // The near neighbours of 0, two middling values and both ends of the range are tried on each
    // run; four random ones follow, drawn from 3 up because 1 and 2 are in the list already.
    std::vector<int32_t> indices = {1, 2, -1, 255, 1000, INT_MAX, INT_MIN};
    for (int k = 0; k < 4; ++k) indices.push_back(int32_t(ctx.Random(3, 0x7FFFFFFF)));
    for (int32_t index : indices) {
        const std::string call = "getModuleProperties(" + std::to_string(index) + ")";
        const sehost::ModuleInfo info = ReadProperties(ctx, index);
        Expect(!info.ok, call + " answers 0 (one module, index 0)", "non-zero");
        // Only the frame version may be written on such a call.
        Expect(info.name.empty() && info.id.empty() && info.about.empty(), call + " writes no text",
               "name " + Shown(info.name.c_str()) + ", id " + Shown(info.id.c_str()));
        ExpectNothingPastRecord(ctx, index);
    }
}

// ---- objects --------------------------------------------------------------------------------

// Breaches found, as one line each; "" without any.
std::string BreachText(const std::vector<sehost::Breach>& breaches) {
    // The line feeds at the end come off so that the text can stand inside a failure message;
    // those between two breaches stay.
    std::string text = sehost::FormatBreaches(breaches);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Checks the two kinds of object one after the other. The DSP module must exist; the GUI object is
// optional, so null passes, but a record that is there has to satisfy the host. The inner block
// ends the first object before the second is asked for.
void CheckObjectTypes(CheckContext& ctx) {
    ctx.Step("makeModule(0, 1, ...)");
    {
        RawObject dsp(ctx.library, int32_t(ctx.Random(1, 0x7FFFFFFF)));
        Expect(dsp.record != nullptr, "makeModule(0, 1, ...) answers a DSP module record", "null");
        ctx.Step("MD_CLOSE of the DSP module");
        const int32_t closed = dsp.Dispatch(MD_CLOSE);
        // Forgotten before the answer is judged: `Expect` may throw, and the destructor would then
        // send MD_CLOSE to an object that is already gone.
        dsp.record = nullptr;
        Expect(closed == 1, "MD_CLOSE answers 1", std::to_string(closed));
    }
    ctx.Step("makeModule(0, 2, ...)");
    std::string message;
    auto gui = sehost::GuiInstance::Create(ctx.library, 0, &message);
    // `Create` gives null both when the plug-in has no GUI object and when the host refuses its
    // record. Asking makeModule directly tells the two apart: null there means no GUI object,
    // anything else was refused for the reason in `message`.
    if (!gui) {
        // Null is allowed (no GUI object); a record the host refuses is not.
        ctx.Step("makeModule(0, 2, null, 0) once more");
        Expect(ctx.library.MakeModule(0, OT_GUI_OBJECT, nullptr, 0) == nullptr,
               "makeModule(0, 2, ...) answers null or a GUI record the host accepts", message);
        return;
    }
    const SEGuiRecord* r = gui->Record();
    std::string got = r->object ? "" : "a null object word";
    // Stops at the first word that is not zero. Words are named by their byte offset in the
    // record: `reserved20[2]` is word 28.
    for (int i = 0; i < 5 && got.empty(); ++i)
        if (r->reserved20[i] != 0)
            got = "word " + std::to_string(20 + 4 * i) + " = " + Hex(uint32_t(r->reserved20[i]));
    Expect(got.empty(), "a GUI record naming its object, with zero reserved words", got);
    ctx.Step("GD_CLOSE of the GUI object");
    // Closed by hand before the breaches are read, so that a rule broken during GD_CLOSE counts as
    // well.
    gui->Close();
    Expect(gui->Breaches().empty(), "a GUI object that keeps the host's rules", BreachText(gui->Breaches()));
}

void CheckObjectRequests(CheckContext& ctx) {
    // Wrong indices with each of the two known types, then index 0 with types that do not exist.
    // The pairs {0, 1} and {0, 2} are left out because those are the valid requests
    // `CheckObjectTypes` makes.
    const struct {
        int32_t index, type;
    } wrong[] = {{1, 1}, {-1, 1}, {2, 1}, {INT_MAX, 1}, {1, 2}, {0, 0}, {0, 3}, {0, -1}, {0, 1000}, {0, INT_MIN}};
    for (const auto& w : wrong) {
        const std::string call = "makeModule(" + std::to_string(w.index) + ", " + std::to_string(w.type) + ", ...)";
        ctx.Step(call);
        void* answer = ctx.library.MakeModule(w.index, w.type, &CountingCallback, 0);
        Expect(answer == nullptr, call + " answers null", Word(answer));
    }
}

void CheckObjectRecord(CheckContext& ctx) {
    // Both objects are alive at the same time. Made one after the other, the second could get the
    // freed address of the first, and comparing addresses would prove nothing.
    std::unique_ptr<sehost::Instance> objects[2];
    for (auto& o : objects) {
        // The distance of `o` from the start of the array plus one: object 1, then object 2.
        ctx.Step("makeModule(0, 1, ...) for object " + std::to_string(&o - objects + 1));
        std::string message;
        o = sehost::Instance::Create(ctx.library, {}, &message);
        Expect(o != nullptr, "a record the host accepts (magic, version 1, its host_handle, three entry points)",
               message);
        const SEModuleRecord* r = o->Record();
        std::string got = r->object ? "" : "a null object word";
        if (got.empty() && r->reserved16 != 0) got = "word 16 = " + Hex(uint32_t(r->reserved16));
        for (int i = 0; i < 4 && got.empty(); ++i)
            if (r->reserved32[i] != 0)
                got = "word " + std::to_string(32 + 4 * i) + " = " + Hex(uint32_t(r->reserved32[i]));
        Expect(got.empty(), "a record naming its object, with zero reserved words", got);
        // Only calls made before the host had the record are judged here; `CheckContract` reports
        // breaches of the other rules that turn up while rendering.
        for (const sehost::Breach& b : o->Breaches())
            Expect(b.rule != sehost::rule::kCallBeforeRecord, "no host call from inside makeModule",
                   b.detail);
    }
    const SEModuleRecord* a = objects[0]->Record();
    const SEModuleRecord* b = objects[1]->Record();
    Expect(a != b && a->object != b->object, "two objects with records and object words of their own",
           "records " + Word(a) + " and " + Word(b) + ", objects " + Word(a->object) + " and " +
               Word(b->object));
    // The instances are destroyed when `objects` goes out of scope, after this line. Announcing
    // the step first makes it the current one while that happens.
    ctx.Step("MD_CLOSE of both");
}

// Nothing is expected of the answers after the record: the check passes when the object gets
// through each call without a host to ask. The descriptions are enumerated for the calls alone and
// their result is dropped.
void CheckNullCallback(CheckContext& ctx) {
    ctx.Step("makeModule(0, 1, null, 0)");
    RawObject object(ctx.library, 0, true);
    RequireUsableRecord(object.record, "with a null callback");
    Enumerate(object, ctx);
    ctx.Step("MD_SET_SAMPLE_RATE 48000, MD_SET_BLOCK_SIZE 256");
    // The rate travels in the float argument and the block size in `value`; the arguments a
    // request does not use stay 0 or null.
    object.Dispatch(MD_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    object.Dispatch(MD_SET_BLOCK_SIZE, 0, 256);
    ctx.Step("MD_CLOSE");
    object.Close();
}

// ---- descriptions ---------------------------------------------------------------------------

void CheckDescriptionsEnd(CheckContext& ctx) {
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    const Enumeration e = Enumerate(object, ctx);
    Expect(e.ended,
           "MD_DESCRIBE_PIN answers 0 for some index below " + std::to_string(kDescriptionBound),
           "1 for every index up to " + std::to_string(kDescriptionBound));
    // Past the end it stays ended.
    const int32_t n = int32_t(e.records.size());
    // Asks the index that ended the enumeration once more, the next one, one further on and the
    // bound itself. With 5 descriptions these are 5, 6, 12 and `kDescriptionBound`. A plug-in that
    // answers 0 once and then goes on describing pins is caught here.
    for (int32_t d : {n, n + 1, n + 7, kDescriptionBound}) {
        SEPinProperties p;
        memset(&p, 0, sizeof p);
        ctx.Step("MD_DESCRIBE_PIN " + std::to_string(d) + " again");
        Expect(object.Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0,
               "MD_DESCRIBE_PIN " + std::to_string(d) + " answers 0 (past the last description)",
               "1");
    }
}

void CheckDescriptionFields(CheckContext& ctx) {
    // This check keeps its own object rather than use `Descriptions`, because each pin is
    // described a second time by the same object further down.
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    const Enumeration e = Enumerate(object, ctx);
    static const int32_t kTypes[] = {DT_ENUM, DT_MIDI, DT_BOOL, DT_FSAMPLE, DT_FLOAT, DT_INT};
    for (size_t d = 0; d < e.records.size(); ++d) {
        const SEPinProperties& p = e.records[d];
        const std::string who = DescriptionName(d, p);
        Expect(p.direction == DR_IN || p.direction == DR_OUT, who + ": direction DR_IN or DR_OUT",
               std::to_string(p.direction));
        Expect(std::find(std::begin(kTypes), std::end(kTypes), p.datatype) != std::end(kTypes),
               who + ": a datatype of 0, 2, 4, 5, 6 or 8", std::to_string(p.datatype));
        // The mask leaves the bits outside `kKnownFlags`; one such bit is enough to fail, and the
        // message shows all flags and the unknown ones apart.
        Expect((p.flags & ~kKnownFlags) == 0, who + ": only known flags",
               "flags " + Hex(p.flags) + " (unknown " + Hex(p.flags & ~kKnownFlags) + ")");
        // The breach of the patch-store rule is skipped here and judged in `CheckPatchStore`, so
        // that one mistake fails one check. The two conditions on `kPinFlagRule` belong together:
        // between them they cover each breach that `DescriptionBreaches` returns.
        for (const sehost::Breach& b : sehost::DescriptionBreaches(int32_t(d), p))
            if (b.rule != sehost::rule::kPinFlagRule)
                Expect(false, who + ": no field written that the plug-in does not own", b.rule + ": " + b.detail);
        // Asked again, the same description.
        SEPinProperties q;
        // Cleared like the first record, or fields the plug-in does not write would hold stack
        // remains and differ from the zeros read before.
        memset(&q, 0, sizeof q);
        ctx.Step("MD_DESCRIBE_PIN " + std::to_string(d) + " again");
        const int32_t answer = object.Dispatch(MD_DESCRIBE_PIN, int32_t(d), 0, &q);
        // Stricter than `Enumerate`, which takes any answer but 0 for a description: here it has
        // to be exactly 1.
        Expect(answer == 1 && SameDescription(p, q), who + ": the same description when asked again",
               answer == 1 ? "a different one" : "MD_DESCRIBE_PIN answered " + std::to_string(answer));
    }
}

void CheckDescriptionTexts(CheckContext& ctx) {
    const std::vector<SEPinProperties> records = Descriptions(ctx);
    for (size_t d = 0; d < records.size(); ++d) {
        const SEPinProperties& p = records[d];
        const std::string who = DescriptionName(d, p);
        // From here on the name is known not to be null, which `Unprintable` needs.
        Expect(p.name != nullptr && p.name[0] != '\0', who + ": a pin name", Shown(p.name));
        const std::string bad = Unprintable(p.name, false);
        Expect(bad.empty(), who + ": a name of printable characters", bad);
        // Null and empty defaults part ways here. A missing default is allowed for each datatype
        // and skips the tests below; an empty one is present, and both parsers refuse it, so it
        // fails for list, number and bool pins.
        const std::string def = p.default_value ? p.default_value : "";
        if (p.default_value) {
            const std::string bad_default = Unprintable(p.default_value, false);
            Expect(bad_default.empty(), who + ": a default text of printable characters", bad_default);
        }
        long integer = 0;
        double decimal = 0.0;
        switch (p.datatype) {
            case DT_ENUM: {
                Expect(p.datatype_extra && p.datatype_extra[0], who + ": a list of choices",
                       Shown(p.datatype_extra));
                // The list as the host reads it; a "=" left in a label is a value that is no number.
                const std::string list = p.datatype_extra;
                std::set<std::string> labels;
                std::set<long> values;
                for (const sehost::ListItem& item : sehost::ParseList(p.datatype_extra)) {
                    Expect(!item.label.empty(), who + ": a label for every list item",
                           "an empty label in " + Shown(list.c_str()));
                    Expect(item.label.find('=') == std::string::npos,
                           who + ": a decimal value after '=' in every list item",
                           Shown(item.label.c_str()) + " in " + Shown(list.c_str()));
                    // `insert` answers false in `second` when the label is already there. Labels
                    // are compared byte for byte, so "Low" and "low" are two labels.
                    Expect(labels.insert(item.label).second, who + ": labels that differ",
                           Shown(item.label.c_str()) + " twice in " + Shown(list.c_str()));
                    Expect(item.value >= INT16_MIN && item.value <= INT16_MAX,
                           who + ": list values that fit the 16-bit list variable",
                           std::to_string(item.value) + " for " + Shown(item.label.c_str()));
                    // Two labels may share a value: the set takes it once and nothing is said.
                    values.insert(item.value);
                }
                // The default is a value of the list, not a label or a position. In a list with
                // the values 0, 1 and 5, "5" passes; "3" fails although it parses, and a label
                // such as "On" fails because it is no number.
                if (p.default_value)
                    Expect(ParseInteger(def, &integer) && values.count(integer),
                           who + ": a default that is one of the list's values",
                           Shown(p.default_value) + " with the list " + Shown(list.c_str()));
                break;
            }
            case DT_FSAMPLE:
            case DT_FLOAT:
                if (p.default_value)
                    Expect(ParseDecimal(def, &decimal), who + ": a decimal number as default",
                           Shown(p.default_value));
                break;
            // Both must be whole numbers, so "1.0" fails for either; "2" passes for an integer and
            // fails for a bool.
            case DT_INT:
            case DT_BOOL:
                if (p.default_value)
                    Expect(ParseInteger(def, &integer) &&
                               (p.datatype == DT_INT || integer == 0 || integer == 1),
                           who + (p.datatype == DT_INT ? ": an integer as default" : ": 0 or 1 as default"),
                           Shown(p.default_value));
                break;
            // A MIDI pin has no number as default; its text was tested for printable characters
            // above, and that is all.
            default: break;
        }
    }
}

// Takes just the breaches that `CheckDescriptionFields` leaves out, and fails on the first.
void CheckPatchStore(CheckContext& ctx) {
    const std::vector<SEPinProperties> records = Descriptions(ctx);
    for (size_t d = 0; d < records.size(); ++d)
        for (const sehost::Breach& b : sehost::DescriptionBreaches(int32_t(d), records[d]))
            if (b.rule == sehost::rule::kPinFlagRule)
                Expect(false,
                       DescriptionName(d, records[d]) +
                           ": IO_PATCH_STORE only with IO_PRIVATE, IO_UI_COMMUNICATION or DR_OUT",
                       b.detail);
}

// ---- dispatcher -----------------------------------------------------------------------------

void CheckUnknownOpcodes(CheckContext& ctx) {
    // The opcodes that do something. A random draw must not hit one of them: MD_CLOSE, for one,
    // would free the object while the loop still uses it. An opcode added to the interface belongs
    // here and in the text of dispatcher.unknown_opcodes in `AllChecks`.
    static const int32_t kKnown[] = {MD_OPEN, MD_CLOSE, MD_SET_SAMPLE_RATE, MD_SET_BLOCK_SIZE,
                                     MD_DESCRIBE_PIN, MD_NOTIFY, MD_CUSTOM, MD_PROCESS_FUNCTION_INFO};
    std::vector<int32_t> opcodes = {4, 5, 7, 9, 10, 11, 14, 15, 16, 20, 22, 100, -1, -2, INT_MAX, INT_MIN};
    // The 16 fixed opcodes are filled up with 24 random ones. Each draw picks with equal chance a
    // small number from 0 to 255, close to the real opcodes, or any 32-bit value; a known one is
    // thrown away and drawn again.
    while (opcodes.size() < 40) {
        const int32_t op = ctx.Random(0, 1) ? int32_t(ctx.Random(0, 255)) : int32_t(ctx.rng());
        if (std::find(std::begin(kKnown), std::end(kKnown), op) == std::end(kKnown)) opcodes.push_back(op);
    }
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "dispatcher");
    for (int32_t op : opcodes) {
        unsigned char scratch[64];
        // Filled afresh for each opcode, so a changed byte belongs to the opcode just sent.
        memset(scratch, 0x5A, sizeof scratch);
        const int32_t index = int32_t(ctx.Random(0, 64)), value = int32_t(ctx.rng());
        // Set to 0 after the object was made and before the one call that is judged, since the
        // object may have called the host earlier.
        g_raw_calls = 0;
        ctx.Step("opcode " + std::to_string(op) + " (index " + std::to_string(index) + ", value " +
                 std::to_string(value) + ", a 64-byte scratch pointer)");
        const int32_t answer = object.Dispatch(op, index, value, scratch, 1.5f);
        Expect(answer == 0, "unknown opcode " + std::to_string(op) + " answers 0", std::to_string(answer));
        Expect(g_raw_calls == 0, "unknown opcode " + std::to_string(op) + " calls nothing back",
               std::to_string(g_raw_calls) + " host calls");
        for (size_t i = 0; i < sizeof scratch; ++i)
            Expect(scratch[i] == 0x5A, "unknown opcode " + std::to_string(op) + " writes nothing through pointer",
                   "byte " + std::to_string(i) + " changed");
    }
}

void CheckProcessInfo(CheckContext& ctx) {
    // Both objects live through the whole check, so their handles cannot share an address by
    // reuse.
    RawObject a(ctx.library, 1), b(ctx.library, 2);
    RequireUsableRecord(a.record, "first object");
    RequireUsableRecord(b.record, "second object");
    const void* first_handle = nullptr;
    for (RawObject* o : {&a, &b}) {
        const std::string who = o == &a ? "first object" : "second object";
        ctx.Step("MD_PROCESS_FUNCTION_INFO of the " + who);
        const int32_t answer = o->Dispatch(MD_PROCESS_FUNCTION_INFO);
        Expect(answer != 0, who + ": MD_PROCESS_FUNCTION_INFO answers the block's address", "0");
        // The address comes back as a signed 32-bit number. Going through `uint32_t` first keeps
        // one at 0x80000000 or above from being sign-extended when `uintptr_t` is wider. The block
        // may be shared and rewritten for the next object, so all of it is read before the loop
        // asks again.
        const auto* info = reinterpret_cast<const SEProcessFunctionInfo*>(uintptr_t(uint32_t(answer)));
        Expect(info->kind == 1, who + ": kind 1", std::to_string(info->kind));
        Expect(info->handle_size >= 4 && info->handle_size <= 64 && info->handle_size % 4 == 0,
               who + ": a handle size of 4 to 64 bytes in 32-bit words", std::to_string(info->handle_size));
        // Has to come before the handle is read below.
        Expect(info->handle_address != nullptr, who + ": a handle address", "null");
        Expect(info->reserved12 == 0, who + ": the reserved word 0", Hex(uint32_t(info->reserved12)));
        uint32_t entry = 0;
        // Copied rather than read through a cast pointer, which makes no demand on alignment or on
        // the type stored there. The four bytes lie inside the handle because its size was found
        // to be at least 4.
        memcpy(&entry, info->handle_address, 4);
        const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(o->record->process_function));
        Expect(entry == word, who + ": a handle whose first word is the record's process_function " + Hex(word),
               Hex(entry));
        // Keeps the handle's own address, not that of the reply, since the second request may
        // overwrite the reply. On the second pass the two must differ: a library that kept
        // answering the first object's handle would have the host run the wrong object.
        if (o == &a) first_handle = info->handle_address;
        else
            Expect(info->handle_address != first_handle,
                   "the second object's answer names its own handle", "the first object's handle");
    }
}

// ---- lifecycle ------------------------------------------------------------------------------

void CheckMemory(CheckContext& ctx) {
    // One life of an object; `n` only names the cycle in the failure message. The instance is
    // destroyed at the end of each call, so what stays in memory afterwards was left behind.
    auto cycle = [&](int n) {
        sehost::InstanceOptions options;
        options.record_calls = false;
        std::string error;
        auto in = sehost::Instance::Create(ctx.library, options, &error);
        Expect(in != nullptr, "an object in cycle " + std::to_string(n), error);
        in->Open();
        in->Close();
    };
    // The first cycles let the heap and anything set up once reach their size. Measured from a
    // cold start, that growth would count as a leak.
    ctx.Step("100 cycles of create, describe, open, close to settle");
    for (int n = 0; n < 100; ++n) cycle(n);
    const int cycles = 700 * ctx.level;
    const size_t before = ProcessMemory();
    ctx.Step(std::to_string(cycles) + " cycles of create, describe, open, close");
    for (int n = 0; n < cycles; ++n) cycle(100 + n);
    const size_t after = ProcessMemory();
    // Signed, because the process may have given memory back: an unsigned difference would wrap to
    // a huge number, while a negative growth simply passes.
    const long long growth = (long long)after - (long long)before;
    // The limit is on the total, so more cycles find smaller leaks. At level 1, 700 cycles go past
    // 1,048,576 bytes when each leaves about 1,498 bytes on average; at level 3, with 2100 cycles,
    // about 500 are enough.
    const long long tolerance = 1 << 20;
    char got[160];
    snprintf(got, sizeof got, "%lld bytes more after %d cycles (about %lld bytes per object)", growth,
             cycles, growth / cycles);
    Expect(growth <= tolerance, "no growth of the process's memory beyond 1 MiB", got);
    // Reached only when the check passes, so that the measured growth is still reported when it
    // lies within the limit.
    ctx.note = std::string(got) + ", from " + std::to_string(before) + " bytes";
}

// ---- processing -----------------------------------------------------------------------------

// Every output sample finite, for a render whose inputs all are.
void ExpectFinite(const Rendering& r, const RenderSetup& setup) {
    // Goes through the outputs one by one and each from its first clock, so the message names the
    // earliest bad sample of the first output that has one. The text is built only once a sample
    // has failed; doing it for each would slow the check badly.
    for (size_t k = 0; k < r.outputs.size(); ++k)
        for (size_t i = 0; i < r.outputs[k].size(); ++i)
            if (!std::isfinite(r.outputs[k][i])) {
                char got[200];
                snprintf(got, sizeof got, "output pin %d: %g at clock %zu (%s)", r.output_pins[k],
                         double(r.outputs[k][i]), i, SetupText(setup).c_str());
                Expect(false, "finite output samples from finite inputs", got);
            }
}

// One render, announced as a step.
Rendering Rendered(CheckContext& ctx, const Stimulus& s, const RenderSetup& setup) {
    ctx.Step("render, " + SetupText(setup));
    return RenderAll(ctx.library, s, setup);
}

// No odd size above 1 divides 4096, so the edges of these blocks fall at other clocks than those
// of the large blocks. Draws index this table with `Random(0, 5)`, both ends included, so a size
// added here needs those calls changed too.
const int32_t kOddBlocks[] = {3, 7, 17, 129, 333, 1001};

int32_t RandomBlock(CheckContext& ctx) {
    static const int32_t kBlocks[] = {1, 3, 17, 64, 256, 1000, 1024, 4096};
    // The bound 7 is the last index of the table and has to grow with it.
    return kBlocks[ctx.Random(0, 7)];
}

// Ten renders whatever the level, two block sizes at each of five rates; the level only makes them
// longer. Each has a stimulus of its own.
void CheckFinite(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (float rate : rates) {
        // Block size 1 costs the most calls, so it is run at one rate only and the other rates
        // draw an odd size. The comparison of floats is exact because `rate` is a copy of the same
        // literal.
        const int32_t blocks[] = {rate == 44100.0f ? 1 : kOddBlocks[ctx.Random(0, 5)], 4096};
        for (int32_t block : blocks) {
            RenderSetup setup;
            setup.sample_rate = rate;
            setup.block_size = block;
            setup.repeats = int32_t(ctx.Random(0, 3));  // for a last pin that repeats
            const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
            ExpectFinite(Rendered(ctx, s, setup), setup);
        }
    }
}

// Renders one stimulus twice with a single difference, `honour_sleep`. An object that asks for
// sleep while it still has something to put out differs, because the host then holds its outputs
// instead of calling it.
void CheckSleep(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    int slept = 0;
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering honoured = Rendered(ctx, s, setup);
        // Counted for the note. With a count of 0 the comparisons passed without any sleep to
        // honour, and the reader should know that.
        slept += honoured.slept;
        setup.honour_sleep = false;
        const Rendering ignored = Rendered(ctx, s, setup);
        const std::string diff = FirstDifference(honoured, ignored);
        Expect(diff.empty(),
               "the same output with sleep honoured and ignored (block size " +
                   std::to_string(setup.block_size) + ")",
               diff + " (honoured, then ignored)");
    }
    ctx.note = "the object asked for sleep in " + std::to_string(slept) + " of " +
               std::to_string(ctx.level) + " renders";
}

// One render in plain blocks of 4096 is the reference, and three other ways of cutting up the same
// stimulus must match it: single samples, an odd block size with random stretches, and a random
// size from 2 to 2048 with random stretches.
void CheckBlockSize(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        // Sleep ignored: the samples alone are judged here; process.sleep shows that
        // honouring a sleep request changes none of them.
        RenderSetup reference;
        reference.block_size = 4096;
        reference.honour_sleep = false;
        const Rendering want = Rendered(ctx, s, reference);
        RenderSetup variants[3];
        variants[0].block_size = 1;
        variants[1].block_size = kOddBlocks[ctx.Random(0, 5)];
        // Drawn from 1 up, since 0 stands for a render without a split seed, as `CheckContract`
        // uses it.
        variants[1].split_seed = ctx.Random(1, 0x7FFFFFFF);
        variants[2].block_size = int32_t(ctx.Random(2, 2048));
        variants[2].split_seed = ctx.Random(1, 0x7FFFFFFF);
        // The variants have to ignore sleep like the reference, or a sleep fault would show up
        // here as a fault of the block size.
        for (RenderSetup& v : variants) v.honour_sleep = false;
        for (const RenderSetup& v : variants) {
            // The reference goes first, which the words "4096 first" in the message depend on;
            // `CheckSleep` keeps to its own order in the same way.
            const std::string diff = FirstDifference(want, Rendered(ctx, s, v));
            Expect(diff.empty(), "the same output and MIDI with " + SetupText(v) + " as with block size 4096",
                   diff + " (4096 first)");
        }
    }
}

// Renders each stimulus on its own object, the objects' runs interleaved block by block.
std::vector<Rendering> Interleaved(CheckContext& ctx, const std::vector<Stimulus>& stimuli,
                                   const RenderSetup& setup) {
    std::vector<std::unique_ptr<Render>> renders;
    for (const Stimulus& s : stimuli) {
        std::string error;
        // All objects are started before any advances, so they exist side by side during the whole
        // run.
        renders.push_back(Render::Start(ctx.library, s, setup, &error));
        Expect(renders.back() != nullptr, "an object to render with", error);
    }
    ctx.Step("interleaved renders of " + std::to_string(stimuli.size()) + " objects, " + SetupText(setup));
    // Each pass moves each render on by one block, and the loop goes on while one of them is not
    // done. Those that finished early are still advanced until the last is ready.
    for (bool more = true; more;) {
        more = false;
        for (auto& r : renders) {
            r->Advance(uint32_t(setup.block_size));
            more = more || !r->Done();
        }
    }
    std::vector<Rendering> out;
    // The results come in the order of the stimuli, so the caller can match `both[0]` to its first
    // stimulus.
    for (auto& r : renders) out.push_back(r->Finish());
    return out;
}

// Compares one render with three others of the same stimulus: a second object run alone, and two
// run in turns. State kept in the library rather than in the object shows in the first case when
// it outlives a render, and in the second when two objects overwrite each other's.
void CheckDeterministic(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering first = Rendered(ctx, s, setup);
        ctx.Step("the same render on a second object");
        const std::string diff = FirstDifference(first, RenderAll(ctx.library, s, setup));
        Expect(diff.empty(), "a second object fed the same gives the same", diff);
        const std::vector<Rendering> both = Interleaved(ctx, {s, s}, setup);
        for (const Rendering& r : both) {
            const std::string d = FirstDifference(first, r);
            Expect(d.empty(), "two objects fed the same, run in turns, give what one gives alone", d);
        }
    }
}

// Adds to `CheckDeterministic` the case of unlike inputs. Two objects that share state but are fed
// the same may write the same values into it and still agree; with two stimuli the mix-up changes
// the output of at least one.
void CheckIndependent(CheckContext& ctx) {
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < ctx.level; ++round) {
        RenderSetup setup;
        setup.block_size = RandomBlock(ctx);
        const Stimulus s1 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Stimulus s2 = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        ctx.Step("two renders alone, " + SetupText(setup));
        // Each stimulus is rendered alone first, with the same setup as the run in turns, so the
        // other object is the only thing that changes between the compared runs.
        const Rendering alone1 = RenderAll(ctx.library, s1, setup);
        const Rendering alone2 = RenderAll(ctx.library, s2, setup);
        const std::vector<Rendering> both = Interleaved(ctx, {s1, s2}, setup);
        const std::string d1 = FirstDifference(alone1, both[0]);
        Expect(d1.empty(), "the first of two objects run in turns gives what it gives alone", d1);
        const std::string d2 = FirstDifference(alone2, both[1]);
        Expect(d2.empty(), "the second of two objects run in turns gives what it gives alone", d2);
    }
}

// Looks at the breaches the host noted while rendering, not at the samples. Rate, block size,
// sleep and stretches are drawn anew for each of the 2 × level rounds. The draws come from one
// generator, so changing their order changes what a given seed reproduces.
void CheckContract(CheckContext& ctx) {
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    const std::vector<sehost::PinDescription> pins = ReadPins(ctx.library);
    for (int round = 0; round < 2 * ctx.level; ++round) {
        RenderSetup setup;
        setup.sample_rate = rates[ctx.Random(0, 4)];
        setup.block_size = RandomBlock(ctx);
        setup.honour_sleep = ctx.Random(0, 1) == 1;
        setup.split_seed = ctx.Random(0, 1) ? ctx.Random(1, 0x7FFFFFFF) : 0;
        const Stimulus s = MakeStimulus(pins, ctx.rng, RenderLength(ctx));
        const Rendering r = Rendered(ctx, s, setup);
        // The first breach is reported in full with its clock and the rest as a number, since
        // later ones often follow from the first. `Expect(false, ...)` throws, so the first round
        // with a breach is the last.
        if (r.breaches.empty()) continue;
        const sehost::Breach& b = r.breaches.front();
        Expect(false, "no breach of the host's contract (" + SetupText(setup) + ")",
               "clock " + std::to_string(b.clock) + ": " + b.rule + ": " + b.detail +
                   (r.breaches.size() > 1 ? " (and " + std::to_string(r.breaches.size() - 1) + " more)" : ""));
    }
}

}  // namespace

const std::vector<CheckInfo>& AllChecks() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. An entry is the check's name, what it tests, what of the plug-in interface it rests
    // on, and its function. The texts are written by hand: a changed bound, rate, block size or
    // opcode list in a check has to be changed here as well.
    static const std::vector<CheckInfo> checks = {
        {"properties.index0",
         "module 0 is described: name, identifier and about text present and printable, a "
         "four-digit frame version, the host's words and the bytes past the record untouched, the "
         "same answer every time",
         "getModuleProperties(0) fills name, id, about and sdk_version and leaves every other "
         "byte as the host set it; the texts are constants of the library",
         CheckPropertiesIndex0},
        {"properties.others",
         "every other module index answers 0 and writes no text",
         "a library offers one module kind, number 0; any other index answers 0",
         CheckPropertiesOthers},
        {"objects.types",
         "object type 1 gives a DSP module that MD_CLOSE frees (answering 1); type 2 gives null "
         "or a GUI record the host accepts, naming its object, that calls nothing of the host and "
         "that GD_CLOSE frees",
         "makeModule object types 1 (SEModuleRecord) and 2 (SEGuiRecord, optional)",
         CheckObjectTypes},
        {"objects.wrong_requests",
         "a wrong module index or an unknown object type answers null",
         "makeModule answers null for an index other than 0 and for any other type",
         CheckObjectRequests},
        {"objects.record",
         "the host accepts the record (magic, version 1, its host_handle, three entry points); it "
         "names its object and its reserved words are 0; two objects have records of their own; "
         "makeModule calls nothing of the host",
         "the SEModuleRecord layout set at construction",
         CheckObjectRecord},
        {"objects.null_callback",
         "an object created with a null host callback survives description, sample rate, block "
         "size and MD_CLOSE",
         "makeModule accepts a null callback; every host service then answers 0",
         CheckNullCallback},
        {"descriptions.end",
         "MD_DESCRIBE_PIN answers 0 for some index below 1024, and for every index after it",
         "the host enumerates descriptions 0, 1, ... until the first 0",
         CheckDescriptionsEnd},
        {"descriptions.fields",
         "every description has a known direction, datatype and flags, a zero reserved word, no "
         "variable for MIDI, a list text only for lists, and reads the same when asked again",
         "the SEPinProperties codes; the plug-in writes only the fields it needs",
         CheckDescriptionFields},
        {"descriptions.texts",
         "names are printable and present; list texts parse (labels, '=value', 16-bit values, no "
         "label twice); defaults parse for their datatype, a list default being one of its values",
         "the list-of-choices format; the default text of a list pin is a value",
         CheckDescriptionTexts},
        {"descriptions.patch_store",
         "a description with IO_PATCH_STORE also has IO_PRIVATE, IO_UI_COMMUNICATION or DR_OUT",
         "the pin-flag rule for every description",
         CheckPatchStore},
        {"dispatcher.unknown_opcodes",
         "opcodes outside 0, 1, 2, 3, 6, 8, 12 and 13 (negative and huge ones too) answer 0, call "
         "nothing back and write nothing through pointer",
         "any other opcode does nothing and answers 0",
         CheckUnknownOpcodes},
        {"dispatcher.process_info",
         "MD_PROCESS_FUNCTION_INFO answers a block reading kind 1, a handle size in words, the "
         "object's own handle (whose first word is the record's process_function) and 0",
         "the SEProcessFunctionInfo reply, one block per library rewritten for each object",
         CheckProcessInfo},
        {"lifecycle.memory",
         "thousands of create, describe, open and close cycles leave the process's memory where it "
         "was (within 1 MiB)",
         "MD_CLOSE destroys the object and frees its memory; nothing else is kept per object",
         CheckMemory},
        {"process.finite",
         "at sample rates 22050 to 192000 and block sizes 1, odd ones and 4096, with random stream "
         "values and statuses, list values and MIDI at random clocks (and up to three repeated "
         "pins where the last pin repeats), every output sample is finite",
         "the host feeds finite samples and events at their clocks; outputs are samples",
         CheckFinite},
        {"process.sleep",
         "the same render with sleep honoured (no process call until the next event, outputs "
         "held) and with sleep ignored gives the same output samples and MIDI",
         "after HC_SLEEP the host may stop calling the process function until the next event",
         CheckSleep},
        {"process.block_size",
         "the same inputs and events rendered with block sizes 1, odd ones and 4096, and runs of "
         "random lengths, give the same output samples and MIDI, bit for bit (+0 and -0 alike); "
         "sleep requests are ignored here, process.sleep covers them",
         "the host chooses the stretches; a process call produces exactly the samples it is asked for",
         CheckBlockSize},
        {"process.contract",
         "renders at random rates, block sizes and stretches, with sleep honoured or ignored, find "
         "no breach by the plug-in: no MIDI or status into the past, no status for an input, no "
         "unknown pin or opcode, no call from a closed object, no output left unwritten or written "
         "outside its span, no description field it does not own",
         "what the host relies on in every call the object makes and every span it produces",
         CheckContract},
        {"process.deterministic",
         "two objects fed the same give the same, one after the other and run in turns",
         "objects are independent of each other; the host's input alone decides the output",
         CheckDeterministic},
        {"process.independent",
         "two objects fed different inputs, run in turns, each give what they give alone",
         "objects of one library are independent; the library keeps no list of its objects",
         CheckIndependent},
        {"library.reload",
         "hundreds of loads and unloads in one process (thousands at the top level), an object "
         "made and closed each time, keep at most 4 KiB of memory per load, no thread-local slot "
         "and no handle, and leave the library unloaded",
         "a host loads and unloads a library as patches change, for as long as it runs",
         CheckLibraryReload},
    };
    return checks;
}

}  // namespace modhost
