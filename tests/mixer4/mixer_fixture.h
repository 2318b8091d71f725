// mixer_fixture.h - one mixer object in the stand-in host, driven call by call: the test sets
// the sample clock, the buffer contents and each pin's status event, calls the process
// function itself (through the host's raw calls) and reads back every host call the object
// made. The test fails if the object breaks a rule of the contract.
#ifndef TESTS_MIXER4_MIXER_FIXTURE_H
#define TESTS_MIXER4_MIXER_FIXTURE_H

#include <stdint.h>

#include <optional>
#include <vector>

#include "breach_check.h"
#include "mixer_host.h"

namespace mixer4_test {

using Call = sehost::HostCall;

class MixerFixture {
public:
    static const int32_t kLen = 1024;  // samples per buffer

    // The host keeps pin_count pins (all eleven by default).
    explicit MixerFixture(std::optional<int32_t> pin_count = {}) {
        sehost::InstanceOptions options;
        options.block_size = kLen;
        options.pin_count = pin_count;
        instance_ = sehost_test::CreateChecked(Mixer4(), options);
        if (!instance_) throw std::runtime_error("no mixer4 object");
        for (int32_t p = 0; p < kStreams; ++p) buffer[p] = instance_->Buffer(p);
        SetResponse(0);
    }

    float* buffer[kStreams];  // the stream pins' buffers, kLen samples each (null: not kept)

    sehost::Instance& Host() { return *instance_; }
    int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0,
                     void* pointer = nullptr, float option = 0.0f) {
        return instance_->Dispatch(opcode, index, value, pointer, option);
    }
    // The host's Open; a block size the test set is announced again afterwards.
    void Open() {
        instance_->Open();
        if (block_size_) SetBlockSize(*block_size_);
    }
    void SetBlockSize(int32_t size) {
        block_size_ = size;
        Dispatch(MD_SET_BLOCK_SIZE, 0, size);
    }
    void SetResponse(int16_t value) { instance_->Raw().WriteList(kResponse, value); }
    void SetClock(uint32_t clock) { instance_->Raw().SetClock(clock); }
    void SetBufferStart(uint32_t clock) { instance_->Raw().SetBufferStart(clock); }

    // An EV_PIN_STATUS event for pin at the current clock.
    void Status(int32_t pin, int32_t status) { instance_->Raw().DeliverStatus(pin, status); }
    // Every one of the nine inputs streaming, or every one settled (ST_STATIC).
    void AllInputs(int32_t status) {
        for (int32_t p = kInput1; p <= kMainVolume; ++p) Status(p, status);
    }
    void Process(int32_t start, int32_t count) { instance_->Raw().Process(start, count); }
    SEProcessFunction Function() const { return instance_->Record()->process_function; }

    const std::vector<Call>& Calls() const { return instance_->Calls(); }
    void ClearCalls() { instance_->ClearCalls(); }
    int32_t Count(int32_t opcode) const {
        return static_cast<int32_t>(instance_->CallsWith(opcode).size());
    }
    std::vector<int32_t> IndicesOf(int32_t opcode) const {
        std::vector<int32_t> out;
        for (const Call& c : instance_->CallsWith(opcode)) out.push_back(c.index);
        return out;
    }
    // The last status the object sent for "Output" since the calls were cleared, or -1.
    int32_t LastOutputStatus() const {
        const auto& calls = instance_->Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->opcode == HC_SET_PIN_STATUS && it->index == kOutput) return it->value;
        return -1;
    }

    // Same value at every sample of a pin's buffer.
    void Fill(int32_t pin, float value) {
        for (int32_t i = 0; i < kLen; ++i) buffer[pin][i] = value;
    }

private:
    sehost_test::CheckedInstance instance_;
    std::optional<int32_t> block_size_;
};

}  // namespace mixer4_test

#endif  // TESTS_MIXER4_MIXER_FIXTURE_H
