// render/compare.h - a render held to a reference (--expect DIR): every output stream's samples,
// bit for bit or within --tolerance, every MIDI message an output sent with its clock, every
// status the module announced, and the spans it slept at this block size. --refresh-expected
// writes the reference from this render instead. Only render/ includes it.
//
// A reference folder holds expected.json (what the render was and what it did: the rate and
// length, the outputs, the MIDI messages and statuses, the sleep spans for each block size it
// was made at) and a file of raw little-endian 32-bit float samples per output stream pin,
// "<pin>-<name>.f32". A reference made with one block size is a reference for every block
// size: samples, MIDI and statuses must not depend on it (validate's process.block_size), the
// sleep spans do, so they are kept per block size, and a refresh at another block size adds its
// own while the rest is unchanged.
#ifndef MODHOST_RENDER_COMPARE_H
#define MODHOST_RENDER_COMPARE_H

#include <nlohmann/json.hpp>

#include "render/steps.h"

namespace modhost {
namespace render {

// What a render did, as the reference keeps it. Filled after the run from the object's outputs.
struct Take {
    struct Stream {
        int32_t pin;
        std::string name;
        std::vector<float> samples;
    };
    std::vector<Stream> streams;
    std::vector<MidiWord> midi;         // every message an output sent, in order
    std::vector<StatusMark> statuses;   // each announced once, in order
    std::vector<std::pair<uint64_t, uint64_t>> sleeps;
};

// The take of a finished run.
Take TakeOf(const Plan& plan, const Run& run);

// Compares `take` with the reference in args.expect (or writes it, with args.refresh): the
// outcome as the report's "compare" object ({"matches": bool, "first": text, ...}). A mismatch
// draws both sides in args.expect_plot (default: "<DIR name>-mismatch.svg" in the working
// folder). Throws Error: kExitNoFile for a reference that is not there, kExitBadInput for one
// that cannot be read, kExitOutputFailed for one that cannot be written.
nlohmann::json Compare(const Args& args, const Plan& plan, const Take& take);

}  // namespace render
}  // namespace modhost

#endif  // MODHOST_RENDER_COMPARE_H
