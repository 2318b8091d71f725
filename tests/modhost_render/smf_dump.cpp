// smf_dump - prints what our Standard MIDI File reader makes of a file, one event a line, or
// writes it again through our writer; the tests compare both with an independent reader.
//   smf_dump FILE            "tick track kind status type seconds hex-data" per event
//   smf_dump --copy IN OUT   IN read and written again as OUT, in the same format
//   smf_dump --clock FILE RATE   "tick clock" per event, and the clock mapped back to a tick
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "files/smf.h"

int main(int argc, char** argv) {
    const bool copy = argc == 4 && strcmp(argv[1], "--copy") == 0;
    const bool clock = argc == 4 && strcmp(argv[1], "--clock") == 0;
    if (!(argc == 2 || copy || clock)) {
        fprintf(stderr, "usage: smf_dump FILE | --copy IN OUT | --clock FILE RATE\n");
        return 2;
    }
    smf::File file;
    std::string error;
    if (!smf::Read(argv[argc == 2 ? 1 : 2], &file, &error)) {
        fprintf(stderr, "smf_dump: %s\n", error.c_str());
        return 1;
    }
    if (copy) {
        const auto bytes = smf::Encode(file);
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return out ? 0 : 1;
    }
    const smf::TempoMap map(file);
    printf("format %u division %u tracks %u\n", file.format, file.division, file.tracks);
    for (const smf::Event& e : file.events) {
        if (clock) {
            const uint32_t rate = uint32_t(atoi(argv[3]));
            const uint64_t c = map.Clock(e.tick, rate);
            printf("%u %llu %u\n", e.tick, (unsigned long long)c, map.TickAt(c, rate));
            continue;
        }
        const char* kind = e.kind == smf::Kind::Channel ? "channel" : e.kind == smf::Kind::Sysex ? "sysex" : "meta";
        printf("%u %u %s %u %u %.9f ", e.tick, e.track, kind, e.status, e.type, map.Seconds(e.tick));
        for (uint8_t b : e.data) printf("%02x", b);
        printf("\n");
    }
    return 0;
}
