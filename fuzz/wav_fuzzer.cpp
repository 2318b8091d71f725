// File fuzzer for modhost's audio input (tools/modhost/files/audio.h, through libsndfile): any
// bytes at all, as the file render reads, with either channel choice.
//
// Checked: no crash, no sanitizer report; a refused file answers the bad-input status with a
// reason; a file taken has a sample rate and a frame count, and reads front to back (and past
// its end, as zeros) without a fault in our code.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "files/files.h"
#include "fuzz_check.h"

namespace {

// One file per process, rewritten for every input.
const std::string& Path() {
    static const std::string path = [] {
        const char* dir = getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/wav_fuzzer." +
               std::to_string(getpid()) + ".wav";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int channel = data[0] % 3;  // 0: the file must be mono; 1 or 2: that channel
    FILE* f = fopen(Path().c_str(), "wb");
    if (!f) fuzz::Fail("cannot write the scratch file");
    if (size > 1) fwrite(data + 1, 1, size - 1, f);
    fclose(f);

    modhost::AudioReader reader;
    int status = 0;
    std::string error;
    if (!reader.Open(Path(), channel, &status, &error)) {
        FUZZ_CHECK(status == modhost::kExitBadInput, status);
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(reader.Rate() > 0);
    std::vector<float> samples(4096);
    const uint64_t frames = reader.Frames() < (1u << 20) ? reader.Frames() : (1u << 20);
    for (uint64_t done = 0; done < frames + 4096; done += samples.size())
        reader.Read(samples.data(), uint32_t(samples.size()));
    return 0;
}
