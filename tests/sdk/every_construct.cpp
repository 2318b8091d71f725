// every_construct.cpp - the SDK test's module that uses every construct a module may use,
// outside the audio path: new and delete in each form, containers and strings, std::function,
// unique_ptr, a static object with a constructor and a destructor, a local static, and stdio.
// "Out" is "In" upside down, through a gain from the static table.
//
// The static table takes 64 KiB when the library loads and gives it back when it unloads, so
// that validate's library.reload fails a build that runs the constructor but not the
// destructor; the about text is made by the constructor, so that info shows it ran.
#include <stdio.h>
#include <stdlib.h>

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "se/se_pins.h"

namespace {

struct GainTable {
    GainTable() : gains(16384, -1.0f) {
        about = "Every construct\ntable of " + std::to_string(gains.size()) + " gains made at load";
    }
    ~GainTable() {
        if (getenv("EVERY_CONSTRUCT_TRACE")) fprintf(stderr, "every_construct: table released\n");
    }
    std::vector<float> gains;
    std::string about;
};
GainTable g_table;  // a static object with a constructor and a destructor

struct alignas(32) Coefficients {  // allocated through the aligned new
    float c[8];
};

const std::string& Greeting() {
    static const std::string text("made at its first use");  // a local static
    return text;
}

#define EVERY_CONSTRUCT_PINS(PIN)         \
    PIN(AudioIn, PIN_IN, m_in, "In", "0") \
    PIN(AudioOut, PIN_OUT, m_out, "Out")

class EveryConstruct : public SEModule_base {
public:
    SE_MODULE_PINS(EveryConstruct, EVERY_CONSTRUCT_PINS)

    ~EveryConstruct() override {
        delete[] m_scratch;
        delete[] m_spare;
        delete m_coefficients;
        delete m_flag;
    }

    void Open() override {
        SEModule_base::Open();
        m_scratch = new float[BlockSize() > 0 ? BlockSize() : 1];  // plain new[]
        m_spare = new (std::nothrow) float[64];                    // null without memory
        m_coefficients = new Coefficients();
        m_flag = new (std::nothrow) bool(true);
        m_counts = std::make_unique<int[]>(16);
        m_history.reserve(64);
        m_history.push_back(SampleRate());
        m_names[PIN_IN] = "In";
        m_names[PIN_OUT] = "Out";
        m_rates[int(SampleRate())] = SampleRate();
        m_blocks.insert(BlockSize());
        m_opened.push_back(int(m_history.size()));
        m_recent.push_front(SampleRate());
        m_gain = [](float x) { return -x; };
        char line[64];
        snprintf(line, sizeof line, "opened at %.1f Hz", double(SampleRate()));
        m_label = line;
        m_label += ", ";
        m_label += Greeting();
        if (getenv("EVERY_CONSTRUCT_TRACE"))
            fprintf(stderr, "every_construct: %s; %s\n", m_label.c_str(), m_names[PIN_OUT].c_str());
        if (getenv("EVERY_CONSTRUCT_OUT_OF_MEMORY")) RunOutOfMemory();
        SetProcessFunction(SE_PROCESS_FUNCTION(EveryConstruct, Scale));
    }

    // "Out" follows "In": the same status at the same clock. It never asks for sleep.
    void PinStatusChanged(SEPin* pin) override {
        if (pin->m_index == PIN_IN && PinCount() > PIN_OUT)
            GetPin(PIN_OUT)->TransmitStatus(SampleClock(), pin->m_status);
    }

    void Scale(int32_t start, int32_t count) {
        const float gain = g_table.gains.front();
        const float* in = m_in + start;
        float* out = m_out + start;
        for (const float* end = in + count; in != end;) *out++ = gain * *in++;
    }

private:
    // Two blocks of 2 GB cannot both fit into a 32-bit process: the nothrow new answers null
    // for one of them (said on stderr), and a vector of one byte more then stops the process
    // with the frame's out-of-memory report, which names its size.
    static void RunOutOfMemory() {
        const size_t size = 2140000000u;
        char* first = new (std::nothrow) char[size];
        char* second = new (std::nothrow) char[size];
        fprintf(stderr, "every_construct: new (std::nothrow) answered %s\n",
                first && second ? "memory twice" : "null");
        std::vector<char> third(size + 1);
        std::vector<char> fourth(size + 1);
        fprintf(stderr, "every_construct: the vectors got %u bytes\n",
                unsigned(third.size() + fourth.size()));
        delete[] first;
        delete[] second;
    }

    float* m_scratch = nullptr;
    float* m_spare = nullptr;
    Coefficients* m_coefficients = nullptr;
    bool* m_flag = nullptr;
    std::unique_ptr<int[]> m_counts;
    std::vector<float> m_history;
    std::map<int, std::string> m_names;
    std::unordered_map<int, float> m_rates;
    std::set<int> m_blocks;
    std::list<int> m_opened;
    std::deque<float> m_recent;
    std::function<float(float)> m_gain;
    std::string m_label;
};

}  // namespace

SE_MODULE(EveryConstruct, "Every construct", "SDK_Every_Construct", g_table.about.c_str())
