// validate/checks.cpp - the table of modhost validate's checks: each one's name, what a pass shows, the
// rule it rests on, and its function. Each group of checks lives in a file of its own
// (checks/<group>.cpp); each judges the plug-in by what the host may rely on, never by what
// one particular plug-in does. A new check: its function in its group's file, declared below,
// and its entry in the table.
#include "validate/checks.h"

#include <iterator>

namespace modhost {

// The checks, one function each, in the files of their groups.
void CheckPropertiesIndex0(CheckContext& ctx);  // checks/properties.cpp
// Entered as properties.others. Index 1 is already out of range, since a library offers a single
// module kind, number 0.
void CheckPropertiesOthers(CheckContext& ctx);
// Entered as objects.types. The two types are judged differently: type 1 must give a module, while
// null is a proper answer for type 2, whose GUI record is optional.
void CheckObjectTypes(CheckContext& ctx);  // checks/objects.cpp
// Entered as objects.wrong_requests. A request can be wrong in two ways, for example index 1 with
// type 1, or index 0 with type 3; both must answer null.
void CheckObjectRequests(CheckContext& ctx);
// Entered as objects.record. It takes two objects, because a record shared between them would look
// right on the first alone.
void CheckObjectRecord(CheckContext& ctx);
// Entered as objects.null_callback. With no callback every host service answers 0, so the object
// has to get through description, setup and close on zeros.
void CheckNullCallback(CheckContext& ctx);
// Entered as descriptions.end. The host stops at the first 0, so a gap hides pins: if index 5
// answers 0 and index 6 does not, the host never sees 6 and the check fails.
void CheckDescriptionsEnd(CheckContext& ctx);  // checks/descriptions.cpp
// Entered as descriptions.fields. Each description is asked for more than once, so one that
// changes between two calls fails even if both answers are well formed.
void CheckDescriptionFields(CheckContext& ctx);
// Entered as descriptions.texts. A list's default is a value and not a position: with items valued
// 3 and 7, the default 7 is right and 1 is not. A space at a label's edge only warns.
void CheckDescriptionTexts(CheckContext& ctx);
// Entered as descriptions.patch_store. Any one of the three other flags satisfies the rule, and a
// pin without IO_PATCH_STORE is not bound by it.
void CheckPatchStore(CheckContext& ctx);
// Entered as dispatcher.unknown_opcodes. The known opcodes have gaps, so 4, 5, 7, 9, 10 and 11
// count as unknown as well. A newly supported opcode has to join the known set.
void CheckUnknownOpcodes(CheckContext& ctx);  // checks/dispatcher.cpp
// Entered as dispatcher.process_info. The reply is one block per library, rewritten for each
// object, so it must be read before another object is asked.
void CheckProcessInfo(CheckContext& ctx);
// Entered as lifecycle.open. It goes by what the object asks of the host during MD_OPEN: the pin
// count, then a buffer for each stream pin without a variable.
void CheckOpen(CheckContext& ctx);  // checks/lifecycle.cpp
// Entered as lifecycle.memory. The allowance is for the whole run: over 4096 cycles, say, 1 MiB
// comes to 256 bytes a cycle, so a small leak shows only after thousands of them.
void CheckMemory(CheckContext& ctx);
// Entered as process.finite. It asks only that samples are finite, not that they are right; the
// inputs fed are finite, so a NaN or infinity comes from the plug-in.
void CheckFinite(CheckContext& ctx);  // checks/process.cpp
// Entered as process.sleep. A sleeping object's buffer is presented again as it stands, so a block
// that still held a changing signal would repeat it; hence the one value over the whole block.
void CheckSleep(CheckContext& ctx);
// Entered as process.block_size. 4096 samples must come out the same from one call as from 4096
// calls of one sample. Sleep is ignored here so that a difference points to the stretches.
void CheckBlockSize(CheckContext& ctx);
// Entered as process.contract. It judges the calls an object makes and the spans it writes, not
// the sound, over random rates, block sizes and stretches.
void CheckContract(CheckContext& ctx);
// Entered as process.deterministic. Running the two objects in turns as well as one after the
// other brings out state they share.
void CheckDeterministic(CheckContext& ctx);
// Entered as process.independent. The inputs differ on purpose: with equal ones, shared state
// could hold the same values for both objects and go unnoticed.
void CheckIndependent(CheckContext& ctx);
// Entered as process.realtime. Only process calls and event deliveries are watched, so memory
// taken while an object is made or opened is not counted against it.
void CheckRealtime(CheckContext& ctx);  // checks/realtime.cpp
// Entered as process.status_truth. If a value changes at clock 100, ST_ONCE at 100 is true; a
// further change at 101 under that status is a breach. An output never announced only warns.
void CheckStatusTruth(CheckContext& ctx);  // checks/status.cpp
// Entered as process.notes. Settings are held during the judged part; a note left sounding after a
// setting changed gives a warning and not a failure.
void CheckNotes(CheckContext& ctx);  // checks/notes.cpp
// Entered as process.settings. The yardstick is a fresh object opened with the new setting, so a
// value worked out once in MD_OPEN and not again afterwards shows as a difference.
void CheckSettings(CheckContext& ctx);  // checks/settings.cpp
void CheckLibraryReload(CheckContext& ctx);  // checks/library.cpp
// Entered as binary.exports. The match is exact both ways: a third export fails just as a missing
// or decorated name does.
void CheckBinaryExports(CheckContext& ctx);  // checks/binary.cpp
// Entered as binary.imports. The two kinds of file are held to different rules: a DLL's imports
// are restricted, while a shared object has to name the libraries it needs.
void CheckBinaryImports(CheckContext& ctx);
void CheckBinaryRuntime(CheckContext& ctx);
// Entered as binary.version. A missing version resource is a warning; a FileVersion that the about
// text does not show is a failure.
void CheckBinaryVersion(CheckContext& ctx);
// Takes a FileContext where the others take a CheckContext, so its entry, binary.processor, leaves
// the first function field null and fills the one after it.
void CheckBinaryProcessor(FileContext& ctx);

namespace {

// The table: each check's name, what a pass shows, the rule, the function; in the order run.
const CheckInfo kChecks[] = {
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
     "label twice; a label that begins or ends with a space is warned of); defaults parse for "
     "their datatype, a list default being one of its values",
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
    {"lifecycle.open",
     "MD_OPEN makes the object's pins: it asks the host for the pin count, and for the buffer "
     "of every stream pin that has no variable (repeated pins included); a module that skips "
     "the frame's Open fails here by name",
     "the frame's Open asks HC_GET_TOTAL_PIN_COUNT and creates one pin per pin the host counts; "
     "an Open of the module's own calls it first",
     CheckOpen},
    {"lifecycle.memory",
     "thousands of create, describe, open and close cycles leave the process's memory where it "
     "was (within 1 MiB)",
     "MD_CLOSE destroys the object and frees its memory; nothing else is kept per object",
     CheckMemory},
    {"process.finite",
     "with every value pin at each of its edge values (0, -1, its largest), and at sample "
     "rates 22050 to 192000 and block sizes 1, odd ones and 4096, with random stream values "
     "and statuses, list and value-pin values and MIDI at random clocks (and up to three "
     "repeated pins where the last pin repeats), every output sample is finite",
     "the host feeds finite samples and events at their clocks; outputs are samples",
     CheckFinite},
    {"process.sleep",
     "every output buffer holds one value over the whole block whenever the object asks for "
     "sleep, and the same render with sleep honoured (no process call until the next event, "
     "each output buffer presented as the object left it) and with sleep ignored gives the "
     "same output samples and MIDI: with each input stream streaming alone, with all of them "
     "streaming, and with random inputs",
     "after HC_SLEEP the host may stop calling the process function until the next event, "
     "and present each output buffer as it is",
     CheckSleep},
    {"process.block_size",
     "the same inputs and events rendered with block sizes 1, odd ones and 4096, and runs of "
     "random lengths, give the same output samples and MIDI, bit for bit (+0 and -0 alike); "
     "sleep requests are ignored here, process.sleep covers them",
     "the host chooses the stretches; a process call produces exactly the samples it is asked for",
     CheckBlockSize},
    {"process.contract",
     "renders at random rates, block sizes and stretches, with sleep honoured or ignored, find "
     "no breach by the plug-in: no MIDI or status into the past, no status for a pin that is "
     "not a stream output, no MIDI on one that is not a MIDI output, no unknown pin or "
     "opcode, no call from a closed object, no output left unwritten or written outside its "
     "span, no description field it does not own",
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
    {"process.realtime",
     "while a process call or an event delivery runs (sleep and wake included), the "
     "plug-in calls nothing of the heap, locks and waits, sleeping or yielding, files and "
     "consoles, threads and processes, or the loader, through its own imports or by any route "
     "into the system's work that can wait (Linux: its system calls; Windows: the functions "
     "of ntdll below each kind)",
     "the audio path must not wait: nothing on it may block for an unbounded time",
     CheckRealtime},
    {"process.status_truth",
     "no output changes from one sample to the next while the last status the plug-in "
     "announced for it is ST_STATIC, or ST_ONCE past its own clock, and none announces "
     "ST_STATIC at the clock where its value changes (that is ST_ONCE); an output never "
     "announced counts as streaming, with a warning",
     "HC_SET_PIN_STATUS tells the host how an output's samples behave from that clock on",
     CheckStatusTruth},
    {"process.notes",
     "with notes sent in (note-offs and velocity-0 note-ons, chords, a key struck twice, "
     "all-notes-off, every key of a channel held at once, notes across blocks and across a "
     "sleep, pressure and controllers) and the settings held, every note the plug-in starts "
     "on a MIDI output has ended once every note sent in has; notes stuck after a setting "
     "changed while they sounded are warned of",
     "a note sounds from its note-on until its note-off (or all-notes-off) on the same "
     "channel and key",
     CheckNotes},
    {"process.settings",
     "each list and value pin changed after MD_OPEN (to its edge values and one more), and a "
     "new sample rate and a smaller block size sent after MD_OPEN, give what a fresh object "
     "opened with that setting gives, bit for bit",
     "the host writes a pin's variable (and tells the pin) whenever the user changes it, and "
     "may send MD_SET_SAMPLE_RATE and MD_SET_BLOCK_SIZE at any time after makeModule",
     CheckSettings},
    {"library.reload",
     "hundreds of loads and unloads in one process (thousands at the top level), an object "
     "made and closed each time, keep at most 4 KiB of memory per load, no thread-local slot "
     "and no handle, and leave the library unloaded",
     "a host loads and unloads a library as patches change, for as long as it runs",
     CheckLibraryReload},
    {"binary.exports",
     "the library's file exports exactly getModuleProperties and makeModule, undecorated",
     "the host finds a module's two entry points by these names",
     CheckBinaryExports},
    {"binary.imports",
     "a DLL imports only from Windows' own DLLs, no function that Windows XP SP3 lacks (one "
     "modhost's list does not know is a warning); a shared object names the libraries it needs",
     "the host runs on 32-bit Windows from XP SP3 on; a module brings no DLL of its own",
     CheckBinaryImports},
    {"binary.runtime",
     "no thread-local storage directory or segment, no threads library or C++ runtime of its "
     "own, no per-thread state set up by a static one",
     "a library the host loads and unloads keeps no state per thread or per load",
     CheckBinaryRuntime},
    {"binary.version",
     "a DLL's version resource has a FileVersion that the about text shows (a warning when "
     "there is none)",
     "what Explorer says of the file and what the host says of the module agree",
     CheckBinaryVersion},
    {"binary.processor",
     "the code's instruction-set extensions beyond the i686 base are named (from objdump's "
     "disassembly; a warning when objdump is missing), and a library that uses SSE2 or more "
     "asks the processor (CPUID) on every path from getModuleProperties, makeModule and the "
     "loader's entry before it uses one, calls out or jumps away",
     "a host scanning its modules on an older processor calls every library's entry points: "
     "they must answer without an instruction that processor lacks",
     nullptr, CheckBinaryProcessor},
};

}  // namespace

// Returns the same vector on each call, so callers may keep pointers to its entries and compare
// them, as FindCheck and Run do.
const std::vector<CheckInfo>& AllChecks() {
    // Built on the first call, in the order of kChecks, which is also the order of --list and of a
    // full run. The size comes from the array, so a new entry needs no count changed, but its name
    // must be unique: a lookup stops at the first match.
    static const std::vector<CheckInfo> checks(std::begin(kChecks), std::end(kChecks));
    return checks;
}

}  // namespace modhost
