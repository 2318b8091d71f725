/*
 * Supplies the module and GUI object that the frame's tests drive, and the hooks through which the
 * frame obtains them. A test fills the static descriptions before the object is made; DescribePin
 * answers from that list, and the other virtual calls leave lines of text in a log that the test
 * can compare. The module's log belongs to its object, while the GUI's log and both destroyed
 * counters are static, so they outlive the objects and carry over until a test resets them.
 */
#include "test_module.h"

#include <stdio.h>

#include "se/se_plugin.h"

std::vector<Desc> TestModule::descriptions;
int TestModule::destroyed = 0;
// Not an owner: the destructor leaves it as it is, so it may be followed only while that object
// lives.
TestModule* TestModule::last = nullptr;
std::vector<std::string> TestGui::log;
int TestGui::destroyed = 0;

namespace {
// Null gets its own word because what %p prints for it differs between C libraries.
std::string Hex(const void* p) {
    if (!p) return "null";
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
}  // namespace

void se::FillProperties(SEModuleProperties* p) {
    p->name = "Frame Test";
    p->id = "frame_test_id";
    p->about = "line one\nline two";
}

SEModule_base* se::CreateModule(SEHostCallback cb, int32_t h) {
    TestModule* m = se::New<TestModule>(cb, h);
    TestModule::last = m;
    return m;
}

#if SE_FRAME_HAS_GUI
SEGUI_base* se::CreateGui(SEHostCallback cb, int32_t h) { return se::New<TestGui>(cb, h); }
#endif

TestModule::TestModule(SEHostCallback cb, int32_t h) : SEModule_base(cb, h) {}
TestModule::~TestModule() { ++destroyed; }

// Gives the address of the member, not its value, so for a stream the result points to a float
// pointer. Var::None yields null, a pin without a variable. The switch has no default, which lets
// compilers warn about an enumerator added later.
void* TestModule::VariableOf(Var v) {
    switch (v) {
    case Var::Stream0: return &m_stream0;
    case Var::Stream1: return &m_stream1;
    case Var::Enum0: return &m_enum0;
    case Var::None: break;
    }
    return nullptr;
}

// The index is recorded before the range check, so described also holds questions that are
// refused. With two descriptions, 0 and 1 are answered and 2 is recorded but returns false.
bool TestModule::DescribePin(int32_t index, SEPinProperties* p) {
    described.push_back(index);
    if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) return false;
    const Desc& d = descriptions[index];
    p->datatype = d.datatype;
    p->direction = d.direction;
    p->flags = d.flags;
    p->variable_address = VariableOf(d.var);
    p->name = "pin";
    return true;
}

void TestModule::PinStatusChanged(SEPin* pin) {
    log.push_back("PinStatusChanged " + std::to_string(pin->m_index));
    // Copied during the call, since the pin's status may have changed again by the time the test
    // looks.
    seen_status.push_back(pin->m_status);
}

void TestModule::MidiReceived(uint32_t clock, int32_t message, int32_t extra) {
    // Numbers are logged in decimal: message 0x90 at clock 5 with extra 0 reads "MidiReceived 5
    // 144 0".
    log.push_back("MidiReceived " + std::to_string(clock) + " " + std::to_string(message) + " " +
                  std::to_string(extra));
}

void TestModule::CustomCall(int32_t value, int32_t index, void* pointer) {
    log.push_back("CustomCall " + std::to_string(value) + " " + std::to_string(index) + " " +
                  Hex(pointer));
}

void TestModule::ProcessA(int32_t, int32_t) { log.push_back("ProcessA"); }
void TestModule::ProcessB(int32_t, int32_t) { log.push_back("ProcessB"); }
void TestModule::Ran() {
    ++runs;
    // The object's address shows that the member function carried by the event ran on the right
    // object.
    log.push_back("Ran " + Hex(this));
}

// ---- GUI (a frame without a GUI object has no GUI base to build it on) ----

#if SE_FRAME_HAS_GUI
void TestGui::GuiOpen(bool flag) {
    log.push_back(std::string("GuiOpen ") + (flag ? "true" : "false"));
}
void TestGui::OnIndexPointer(int32_t index, void* pointer) {
    log.push_back("OnIndexPointer " + std::to_string(index) + " " + Hex(pointer));
}
// std::to_string writes a float with six decimals, so an option of 0.5 appears as 0.500000 in the
// expected text.
static std::string PairText(const char* name, void* pointer, float option, SEGuiPair pair) {
    return std::string(name) + " " + Hex(pointer) + " " + std::to_string(option) + " (" +
           std::to_string(pair.index) + "," + std::to_string(pair.value) + ")";
}
void TestGui::OnPairA(void* pointer, float option, SEGuiPair pair) {
    log.push_back(PairText("OnPairA", pointer, option, pair));
}
void TestGui::OnPairB(void* pointer, float option, SEGuiPair pair) {
    log.push_back(PairText("OnPairB", pointer, option, pair));
}
void TestGui::OnPairC(void* pointer, float option, SEGuiPair pair) {
    log.push_back(PairText("OnPairC", pointer, option, pair));
}
void TestGui::OnPointerA(void* pointer) {
    log.push_back("OnPointerA " + Hex(pointer));
}
void TestGui::OnPointerB(void* pointer) {
    log.push_back("OnPointerB " + Hex(pointer));
}
void TestGui::OnIndexA(int32_t index) {
    log.push_back("OnIndexA " + std::to_string(index));
}
void TestGui::OnIndexB(int32_t index) {
    log.push_back("OnIndexB " + std::to_string(index));
}
void TestGui::OnValueIndexPointer(int32_t value, int32_t index, void* pointer) {
    log.push_back("OnValueIndexPointer " + std::to_string(value) + " " + std::to_string(index) + " " +
                 Hex(pointer));
}
void TestGui::OnIndexObject(SEGuiIndexObject* io) {
    log.push_back("OnIndexObject " + std::to_string(io->index) + " " + Hex(io->object));
}
#endif
