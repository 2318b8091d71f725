// files/audio.h - render's files: audio read and written through libsndfile, and output files
// that appear only when the render succeeds (written beside the target under a temporary
// name, renamed over it at the end, removed on any failure or fatal signal).
#ifndef MODHOST_FILES_AUDIO_H
#define MODHOST_FILES_AUDIO_H

#include <stdint.h>

#include <string>
#include <vector>

struct sf_private_tag;

namespace modhost {

// One channel of an audio file, read front to back in large chunks.
class AudioReader {
public:
    // Opens `path` and picks `channel` (1-based; 0: the file must have one channel). On
    // failure answers false with *status (kExitNoFile, kExitBadInput) and a one-line *error.
    bool Open(const std::string& path, int channel, int* status, std::string* error);
    ~AudioReader();

    uint32_t Rate() const { return m_rate; }
    uint64_t Frames() const { return m_frames; }
    // Fills `count` samples with the next ones of the channel. Past the end, or when the file
    // turns out shorter than its header said, fills zeros and remembers the fault.
    void Read(float* out, uint32_t count);
    bool Failed() const { return m_failed; }
    const std::string& Path() const { return m_path; }

private:
    sf_private_tag* m_file = nullptr;
    std::string m_path;
    uint32_t m_rate = 0;
    uint64_t m_frames = 0;
    int m_channels = 1;
    int m_channel = 0;               // 0-based
    std::vector<float> m_chunk;      // interleaved frames read ahead
    size_t m_chunk_capacity = 0;     // frames it holds
    size_t m_chunk_pos = 0, m_chunk_frames = 0;
    bool m_failed = false;
};

// A file that takes the name `target` only at Commit. The temporary file lies in the folder
// of the file the target names (a link is followed), so Commit is a rename on one file system.
class OutputFile {
public:
    // Creates the temporary file; on failure answers false with a one-line *error.
    bool Create(const std::string& target, std::string* error);
    // Opens for writing the temporary file `temp` that another process made with Create for
    // `target` (render's child process writes what its parent commits). This object neither
    // renames nor removes it: Commit is the maker's.
    bool OpenMade(const std::string& temp, const std::string& target, std::string* error);
    const std::string& Temporary() const { return m_temp; }  // "" once committed, or when opened
    ~OutputFile();  // removes the temporary file unless committed

    int Fd() const { return m_fd; }
    const std::string& Target() const { return m_target; }
    // Closes the descriptor (unless a library already did: pass false) and renames the file
    // over the target, with the permissions a new file gets.
    bool Commit(bool close_fd, std::string* error);
    void Discard();
    // Writes all of `bytes` to the descriptor.
    bool WriteAll(const std::vector<uint8_t>& bytes);

private:
    int m_fd = -1;
    int m_slot = -1;  // place in the fatal-signal cleanup list
    std::string m_temp, m_target;
    std::string m_replaced;  // the file the target names (where it is a link, the link's end)
};

// Removes every uncommitted temporary file when a signal would end the process (a fault,
// Ctrl-C, a hang-up, a closed pipe, a file-size limit, a timer, a user signal), then ends it
// with one line and kExitPluginFailed (or 130 for SIGINT and SIGTERM).
void InstallCleanupOnSignal();

enum class SampleFormat { Float, Pcm16, Pcm24 };

// The levels of a stream of samples: its length, peak and RMS, with NaN and infinite samples
// counted and left out of both (the RMS divides by every sample).
class Levels {
public:
    void Add(const float* samples, uint32_t count);
    uint64_t Frames() const { return m_frames; }
    double Peak() const { return m_peak; }
    double Rms() const;
    uint64_t NonFinite() const { return m_nonfinite; }

private:
    uint64_t m_frames = 0, m_nonfinite = 0;
    double m_peak = 0.0, m_squares = 0.0;
};

// One mono audio file written through libsndfile from the render's sink, in large chunks;
// keeps its levels and (for PCM) the number of clipped samples.
class AudioWriter {
public:
    // The container comes from the target's extension. On failure answers false with a
    // one-line *error.
    bool Open(OutputFile* file, uint32_t rate, SampleFormat format, std::string* error);
    ~AudioWriter();
    void Write(const float* samples, uint32_t count);
    // Writes what is buffered and closes the file.
    bool Close(std::string* error);

    uint64_t Frames() const { return m_levels.Frames(); }
    double Peak() const { return m_levels.Peak(); }
    double Rms() const { return m_levels.Rms(); }
    uint64_t Clipped() const { return m_clipped; }
    uint64_t NonFinite() const { return m_levels.NonFinite(); }  // NaN or infinite samples (not in the levels)

private:
    bool Flush();
    sf_private_tag* m_file = nullptr;
    OutputFile* m_out = nullptr;
    bool m_pcm = false;
    bool m_failed = false;
    std::vector<float> m_buffer;
    size_t m_used = 0;
    Levels m_levels;
    uint64_t m_clipped = 0;
};

}  // namespace modhost

#endif  // MODHOST_FILES_AUDIO_H
