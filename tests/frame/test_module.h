// A module built only for the frame's tests: its pin descriptions are whatever the running
// test puts into TestModule::descriptions, and it records every virtual call it receives.
#ifndef TESTS_FRAME_TEST_MODULE_H
#define TESTS_FRAME_TEST_MODULE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "se/SEGUI_base.h"
#include "se/SEModule_base.h"

// Which member of the module a description names as its variable.
enum class Var { None, Stream0, Stream1, Enum0 };

struct Desc {
    int32_t datatype;
    uint32_t flags = 0;
    Var var = Var::None;
    int32_t direction = DR_IN;
};

class TestModule : public SEModule_base {
public:
    TestModule(SEHostCallback cb, int32_t h);
    ~TestModule() override;

    void PinStatusChanged(SEPin* pin) override;
    bool DescribePin(int32_t index, SEPinProperties* properties) override;
    void Close() override { log.push_back("Close"); }
    void Notify() override { log.push_back("Notify"); }
    void NotifyWithIndex(int32_t index) override { log.push_back("NotifyWithIndex " + std::to_string(index)); }
    void MidiReceived(uint32_t clock, int32_t message, int32_t extra) override;
    void CustomCall(int32_t value, int32_t index, void* pointer) override;

    void ProcessA(int32_t start, int32_t count);
    void ProcessB(int32_t start, int32_t count);
    void Ran();  // carried by EV_RUN_FUNCTION events

    // Frame internals the tests look at.
    SEPin* Pins() const { return m_pins; }
    void* VariableOf(Var v);

    float* m_stream0 = nullptr;
    float* m_stream1 = nullptr;
    int16_t m_enum0 = 0;

    std::vector<std::string> log;        // virtual calls, in order
    std::vector<int32_t> described;      // every index DescribePin was asked for
    std::vector<int32_t> seen_status;    // the pin's status as PinStatusChanged saw it
    int32_t runs = 0;

    static std::vector<Desc> descriptions;  // set by the test before the object exists
    static int destroyed;                   // destructor count
    static TestModule* last;                // the object makeModule created last
};

class TestGui : public SEGUI_base {
public:
    using SEGUI_base::SEGUI_base;
    ~TestGui() override { ++destroyed; }
    void GuiOpen(bool flag) override;
    void GuiClose() override { log.push_back("GuiClose"); }
    void OnIndexPointer(int32_t index, void* pointer) override;
    void OnPairA(void* pointer, float option, SEGuiPair pair) override;
    void OnPairB(void* pointer, float option, SEGuiPair pair) override;
    void OnPairC(void* pointer, float option, SEGuiPair pair) override;
    void OnPointerA(void* pointer) override;
    void OnPointerB(void* pointer) override;
    void OnIndexA(int32_t index) override;
    void OnIndexB(int32_t index) override;
    void OnValueIndexPointer(int32_t value, int32_t index, void* pointer) override;
    void OnIndexObject(SEGuiIndexObject* io) override;

    static std::vector<std::string> log;
    static int destroyed;
};

#endif
