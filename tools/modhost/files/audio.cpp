// files/audio.cpp - audio files through libsndfile and output files committed by rename.
#include "files/audio.h"

#include <emmintrin.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/core.h"

// Frame counts and positions of files of 2 GiB and more.
static_assert(sizeof(sf_count_t) == 8, "libsndfile's sf_count_t must be 64-bit");

namespace modhost {

namespace {

// Samples read or written at a time (a read chunk holds this many of all channels together, so
// that a header's channel count cannot make it large).
constexpr size_t kChunkSamples = 1 << 16;

// Temporary files not yet committed, for the signal handler: fixed storage, no allocation.
constexpr int kCleanupSlots = 64;
char g_cleanup[kCleanupSlots][4096];
volatile sig_atomic_t g_cleanup_used[kCleanupSlots];
volatile sig_atomic_t g_committed;  // an output has its name: the render's files exist

int ClaimSlot(const std::string& path) {
    if (path.size() >= sizeof g_cleanup[0]) return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        if (g_cleanup_used[i]) continue;
        memcpy(g_cleanup[i], path.c_str(), path.size() + 1);
        g_cleanup_used[i] = 1;
        return i;
    }
    return -1;
}

void ReleaseSlot(int slot) {
    if (slot >= 0) g_cleanup_used[slot] = 0;
}

// Holds back the signals that clean up, while a temporary file comes into being or becomes the
// output: a signal in between would otherwise leave the file behind, or remove it after all.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() { HoldInterrupts(); }
    ~CleanupSignalsHeld() { ReleaseInterrupts(); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;
};

void WriteText(const char* text) {
    ssize_t ignored = write(2, text, strlen(text));
    (void)ignored;
}

extern "C" void CleanupAndDie(int sig) {
    HoldInterrupts();  // never released: the process ends here
    for (int i = 0; i < kCleanupSlots; ++i)
        if (g_cleanup_used[i]) unlink(g_cleanup[i]);
    // Only what is safe in a signal handler: fixed texts and write().
    const bool interrupt = IsInterrupt(sig);
    WriteText(interrupt ? "modhost: interrupted" : "modhost: the render stopped on ");
    if (!interrupt) WriteText(SignalName(sig));
    WriteText(g_committed ? "\n" : "; no output written\n");
    _exit(interrupt ? kExitInterrupted : kExitPluginFailed);
}

std::string Errno() { return strerror(errno); }

// libsndfile reads a file whose data is cut short without an error, takes the frames that are
// there, and notes in its log that a size "should be" smaller: on the data chunk (WAV "data",
// AIFF "SSND", AU "Data Size"), or for W64 only on the whole file ("riff"), a size larger than
// the file holds means truncation.
bool Truncated(SNDFILE* file, std::string* line) {
    char log[8192] = {0};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const char* p = log;
    while (*p) {
        const char* end = strchr(p, '\n');
        std::string l(p, end ? size_t(end - p) : strlen(p));
        l.erase(0, std::min(l.find_first_not_of(' '), l.size()));
        const bool sized = l.rfind("data ", 0) == 0 || l.rfind("SSND ", 0) == 0 || l.rfind("Data Size ", 0) == 0 ||
                           l.rfind("riff ", 0) == 0;
        const size_t colon = l.find(':'), should = l.find("(should be ");
        if (sized && colon < should && should != std::string::npos &&
            strtoull(l.c_str() + colon + 1, nullptr, 0) > strtoull(l.c_str() + should + 11, nullptr, 0)) {
            *line = l;
            return true;
        }
        if (!end) break;
        p = end + 1;
    }
    return false;
}

struct Container {
    const char* extension;
    int format;
};
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV}, {".aif", SF_FORMAT_AIFF}, {".aiff", SF_FORMAT_AIFF},
    {".flac", SF_FORMAT_FLAC}, {".caf", SF_FORMAT_CAF}, {".w64", SF_FORMAT_W64},
    {".rf64", SF_FORMAT_RF64}, {".au", SF_FORMAT_AU}, {".snd", SF_FORMAT_AU},
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the libsndfile linked in has the container: a build without the external codecs
// (modhost.exe's) lists no FLAC among its major formats.
bool LibraryHas(int container) {
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO format;
        memset(&format, 0, sizeof format);
        format.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof format) == 0 && format.format == container)
            return true;
    }
    return false;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------

bool AudioReader::Open(const std::string& path, int channel, int* status, std::string* error) {
    m_path = path;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
        *status = kExitNoFile;
        *error = "cannot read " + path + ": " + Errno();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *status = kExitNoFile;
        *error = path + " is a folder, not an audio file";
        return false;
    }
    SF_INFO info;
    memset(&info, 0, sizeof info);
    m_file = sf_open(path.c_str(), SFM_READ, &info);
    *status = kExitBadInput;
    if (!m_file) {
        *error = path + ": not an audio file that libsndfile reads (" + sf_strerror(nullptr) + ")";
        return false;
    }
    std::string note;
    if (Truncated(m_file, &note)) {
        *error = path + " is truncated (" + note + ")";
        return false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        *error = path + ": no sample rate or no channels in its header";
        return false;
    }
    if (uint32_t(info.samplerate) > kMaxRate) {
        *error = path + ": a sample rate of " + std::to_string(info.samplerate) + " Hz in its header (render runs at 1 to " +
                 std::to_string(kMaxRate) + " Hz)";
        return false;
    }
    if (channel == 0 && info.channels > 1) {
        *error = path + " has " + std::to_string(info.channels) +
                 " channels: pick one with PIN=FILE:CHANNEL (1 to " + std::to_string(info.channels) + ")";
        return false;
    }
    if (channel < 0 || channel > info.channels) {
        *error = path + " has no channel " + std::to_string(channel) + " (it has " +
                 std::to_string(info.channels) + ")";
        return false;
    }
    m_rate = uint32_t(info.samplerate);
    m_frames = uint64_t(std::max<sf_count_t>(0, info.frames));
    m_channels = info.channels;
    m_channel = channel > 0 ? channel - 1 : 0;
    m_chunk_capacity = std::max<size_t>(1, kChunkSamples / size_t(m_channels));
    m_chunk.resize(m_chunk_capacity * size_t(m_channels));
    *status = kExitOk;
    return true;
}

AudioReader::~AudioReader() {
    if (m_file) sf_close(m_file);
}

void AudioReader::Read(float* out, uint32_t count) {
    while (count) {
        if (m_chunk_pos == m_chunk_frames) {
            m_chunk_pos = 0;
            m_chunk_frames = m_failed ? 0 : size_t(std::max<sf_count_t>(0, sf_readf_float(m_file, m_chunk.data(), sf_count_t(m_chunk_capacity))));
            if (m_chunk_frames == 0) {
                m_failed = true;
                std::fill(out, out + count, 0.0f);
                return;
            }
        }
        const size_t n = std::min<size_t>(count, m_chunk_frames - m_chunk_pos);
        const float* from = m_chunk.data() + m_chunk_pos * size_t(m_channels) + size_t(m_channel);
        if (m_channels == 1) std::memcpy(out, from, n * sizeof(float));
        else for (size_t i = 0; i < n; ++i) out[i] = from[i * size_t(m_channels)];
        out += n;
        count -= uint32_t(n);
        m_chunk_pos += n;
    }
}

// ---- output files -----------------------------------------------------------------------------

bool OutputFile::Create(const std::string& target, std::string* error) {
    m_target = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + target + ": it is a folder";
        return false;
    }
    // A link is followed (to a file that may not exist yet): that file is replaced, the link
    // stays, and the temporary file lies beside that file, on its file system.
    const std::string real = FollowLinks(target);
    m_replaced = real;
    const size_t slash = FolderEnd(real);
    const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    // ".NAME.modhost-XXXXXX", the name cut short where the whole would be longer than the
    // folder's file system allows.
    static const char kSuffix[] = ".modhost-XXXXXX";
    const size_t room = LongestFileName(folder) - 1 - (sizeof kSuffix - 1);
    if (base.size() > room) {
        base.resize(room);
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();  // a whole UTF-8 character
        if (!base.empty() && static_cast<unsigned char>(base.back()) >= 0xC0) base.pop_back();
    }
    const std::string temp = folder + "." + base + kSuffix;
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    CleanupSignalsHeld held;
    m_fd = CreateUniqueFile(name.data());
    if (m_fd < 0) {
        *error = "cannot write " + target + ": " + Errno();
        return false;
    }
    m_temp = name.data();
    m_slot = ClaimSlot(m_temp);
    return true;
}

bool OutputFile::OpenMade(const std::string& temp, const std::string& target, std::string* error) {
    m_target = target;
    m_fd = OpenEmptied(temp.c_str());
    if (m_fd >= 0) return true;
    *error = "cannot write " + target + ": " + Errno();
    return false;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
    ReleaseSlot(m_slot);
    m_slot = -1;
}

bool OutputFile::WriteAll(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool OutputFile::Commit(bool close_fd, std::string* error) {
    bool ok = GiveNewFilePermissions(m_fd);
    if (close_fd) ok = close(m_fd) == 0 && ok;
    m_fd = -1;
    CleanupSignalsHeld held;
    if (!ok || !RenameOver(m_temp.c_str(), m_replaced.c_str())) {
        *error = "cannot write " + m_target + ": " + Errno();
        Discard();
        return false;
    }
    g_committed = 1;
    m_temp.clear();
    ReleaseSlot(m_slot);
    m_slot = -1;
    return true;
}

void InstallCleanupOnSignal() { CatchEndingSignals(CleanupAndDie); }

// ---- writing ----------------------------------------------------------------------------------

bool AudioWriter::Open(OutputFile* file, uint32_t rate, SampleFormat format, std::string* error) {
    m_out = file;
    const std::string target = Lower(file->Target());
    const Container* container = nullptr;
    for (const Container& c : kContainers) {
        const size_t n = strlen(c.extension);
        if (target.size() > n && target.compare(target.size() - n, n, c.extension) == 0) container = &c;
    }
    if (!container) {
        *error = "cannot tell the audio format of " + file->Target() +
                 " from its extension (.wav, .aif, .aiff, .flac, .caf, .w64, .rf64, .au)";
        return false;
    }
    if (!LibraryHas(container->format)) {
        *error = file->Target() + ": this modhost writes no " + container->extension +
                 " files (its libsndfile is built without that codec)";
        return false;
    }
    SF_INFO info;
    memset(&info, 0, sizeof info);
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = container->format | (format == SampleFormat::Float   ? SF_FORMAT_FLOAT
                                       : format == SampleFormat::Pcm16 ? SF_FORMAT_PCM_16
                                                                       : SF_FORMAT_PCM_24);
    if (!sf_format_check(&info)) {
        *error = file->Target() + ": this file type cannot hold " +
                 (format == SampleFormat::Float ? "float samples (use --format pcm16 or pcm24)"
                                                : "these samples");
        return false;
    }
    m_file = sf_open_fd(file->Fd(), SFM_WRITE, &info, SF_FALSE);
    if (!m_file) {
        *error = "cannot write " + file->Target() + ": " + sf_strerror(nullptr);
        return false;
    }
    // No PEAK chunk in float WAV and AIFF files, where libsndfile adds one: it holds the time of
    // writing, and the same render must give the same bytes. (Only there: asked to leave out
    // a chunk it would not have written, it writes one.)
    if (container->format == SF_FORMAT_WAV || container->format == SF_FORMAT_AIFF)
        sf_command(m_file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    m_pcm = format != SampleFormat::Float;
    if (m_pcm) sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_buffer.resize(kChunkSamples);
    return true;
}

AudioWriter::~AudioWriter() {
    if (m_file) sf_close(m_file);
}

void AudioWriter::Write(const float* samples, uint32_t count) {
    m_frames += count;
    // Peak and sum of squares four samples a step (the squares in double), then the tail;
    // NaN and infinite samples are counted and left out.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak4 = _mm_setzero_ps();
    __m128d squares_low = _mm_setzero_pd(), squares_high = _mm_setzero_pd();
    uint64_t nonfinite = 0;
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_loadu_ps(samples + i);
        const __m128 zero_if_finite = _mm_sub_ps(x, x);
        const __m128 finite = _mm_cmpeq_ps(zero_if_finite, zero_if_finite);
        nonfinite += uint64_t(__builtin_popcount(~_mm_movemask_ps(finite) & 0xF));
        x = _mm_and_ps(x, finite);
        peak4 = _mm_max_ps(peak4, _mm_and_ps(x, magnitude));
        const __m128d low = _mm_cvtps_pd(x), high = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        squares_low = _mm_add_pd(squares_low, _mm_mul_pd(low, low));
        squares_high = _mm_add_pd(squares_high, _mm_mul_pd(high, high));
    }
    float lanes[4];
    double sums[2];
    _mm_storeu_ps(lanes, peak4);
    _mm_storeu_pd(sums, _mm_add_pd(squares_low, squares_high));
    double peak = std::max({m_peak, double(lanes[0]), double(lanes[1]), double(lanes[2]), double(lanes[3])});
    double squares = sums[0] + sums[1];
    for (; i < count; ++i) {
        const double v = samples[i];
        if (!std::isfinite(v)) {
            ++nonfinite;
            continue;
        }
        peak = std::max(peak, std::fabs(v));
        squares += v * v;
    }
    m_nonfinite += nonfinite;
    m_peak = peak;
    m_squares += squares;
    if (m_pcm)
        for (uint32_t k = 0; k < count; ++k) m_clipped += samples[k] > 1.0f || samples[k] < -1.0f;
    while (count) {
        const size_t n = std::min<size_t>(count, m_buffer.size() - m_used);
        std::copy(samples, samples + n, m_buffer.data() + m_used);
        m_used += n;
        samples += n;
        count -= uint32_t(n);
        if (m_used == m_buffer.size() && !Flush()) return;
    }
}

bool AudioWriter::Flush() {
    if (m_used && !m_failed && sf_writef_float(m_file, m_buffer.data(), sf_count_t(m_used)) != sf_count_t(m_used))
        m_failed = true;
    m_used = 0;
    return !m_failed;
}

bool AudioWriter::Close(std::string* error) {
    Flush();
    if (m_file) {
        if (sf_close(m_file) != 0) m_failed = true;
    }
    m_file = nullptr;
    if (m_failed) *error = "cannot write " + m_out->Target() + ": " + Errno();
    return !m_failed;
}

double AudioWriter::Rms() const { return m_frames ? std::sqrt(m_squares / double(m_frames)) : 0.0; }

}  // namespace modhost
