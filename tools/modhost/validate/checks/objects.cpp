// validate/checks/objects.cpp - the checks of makeModule and the records it answers.
#include "validate/common.h"

#include <limits.h>

#include <memory>

namespace modhost {

// Tries both object types that module 0 may answer. The DSP object is required and is closed by
// hand to see the answer to MD_CLOSE; the GUI object is optional, but one that exists must have a
// usable record and close without a breach.
void CheckObjectTypes(CheckContext& ctx) {
    ctx.Step("makeModule(0, 1, ...)");
    {
        RawObject dsp(ctx.library, int32_t(ctx.Random(1, 0x7FFFFFFF)));
        Expect(dsp.record != nullptr, "makeModule(0, 1, ...) answers a DSP module record", "null");
        ctx.Step("MD_CLOSE of the DSP module");
        const int32_t closed = dsp.Dispatch(MD_CLOSE);
        // Cleared before the answer is judged: the record has been closed whatever MD_CLOSE
        // returned, so dsp must not keep pointing to it when the check fails.
        dsp.record = nullptr;
        Expect(closed == 1, "MD_CLOSE answers 1", std::to_string(closed));
    }
    ctx.Step("makeModule(0, 2, ...)");
    std::string message;
    auto gui = sehost::GuiInstance::Create(ctx.library, 0, &message);
    if (!gui) {
        // Null is allowed (no GUI object); a record the host refuses is not.
        ctx.Step("makeModule(0, 2, null, 0) once more");
        // Create gives null both for a missing object and for a refused record, so the raw call is
        // made again to tell them apart. A non-null answer here means a refusal, and the message
        // from Create says why.
        Expect(ctx.library.MakeModule(0, OT_GUI_OBJECT, nullptr, 0) == nullptr,
               "makeModule(0, 2, ...) answers null or a GUI record the host accepts", message);
        return;
    }
    const SEGuiRecord* r = gui->Record();
    std::string got = r->object ? "" : "a null object word";
    // Stops at the first fault, so the report names one word by its byte offset: i = 2 gives word
    // 28.
    for (int i = 0; i < 5 && got.empty(); ++i)
        if (r->reserved20[i] != 0)
            got = "word " + std::to_string(20 + 4 * i) + " = " + Hex(uint32_t(r->reserved20[i]));
    Expect(got.empty(), "a GUI record naming its object, with zero reserved words", got);
    ctx.Step("GD_CLOSE of the GUI object");
    // Closed before the breaches are read, so that those made while closing count too.
    gui->Close();
    Expect(gui->Breaches().empty(), "a GUI object that keeps the host's rules", BreachText(gui->Breaches()));
}

// Each request must be answered with null. The pairs vary the index with a valid type, then the
// type with index 0; the valid pairs (0, 1) and (0, 2) must stay out of the table.
void CheckObjectRequests(CheckContext& ctx) {
    const struct {
        int32_t index, type;
    } wrong[] = {{1, 1}, {-1, 1}, {2, 1}, {INT_MAX, 1}, {1, 2}, {0, 0}, {0, 3}, {0, -1}, {0, 1000}, {0, INT_MIN}};
    for (const auto& w : wrong) {
        const std::string call = "makeModule(" + std::to_string(w.index) + ", " + std::to_string(w.type) + ", ...)";
        ctx.Step(call);
        void* answer = ctx.library.MakeModule(w.index, w.type, &CountingCallback, 0);
        Expect(answer == nullptr, call + " answers null", "an object");
    }
}

// Makes two objects and keeps both alive until the end. Their addresses can be compared only then:
// if the first were closed earlier, the second could rightly reuse its memory.
void CheckObjectRecord(CheckContext& ctx) {
    std::unique_ptr<sehost::Instance> objects[2];
    for (auto& o : objects) {
        // The place in the array, counted from 1, gives the object's number in the step.
        ctx.Step("makeModule(0, 1, ...) for object " + std::to_string(&o - objects + 1));
        std::string message;
        o = sehost::Instance::Create(ctx.library, {}, &message);
        Expect(o != nullptr, "a record the host accepts (magic, version 1, its host_handle, three entry points)",
               message);
        const SEModuleRecord* r = o->Record();
        std::string got = r->object ? "" : "a null object word";
        if (got.empty() && r->reserved16 != 0) got = "word 16 = " + Hex(uint32_t(r->reserved16));
        for (int i = 0; i < 4 && got.empty(); ++i)
            if (r->reserved32[i] != 0)
                got = "word " + std::to_string(32 + 4 * i) + " = " + Hex(uint32_t(r->reserved32[i]));
        Expect(got.empty(), "a record naming its object, with zero reserved words", got);
        // Read straight after Create, before anything is dispatched by this check. Other breaches
        // are passed over, as this loop judges just the one rule.
        for (const sehost::Breach& b : o->Breaches())
            Expect(b.rule != sehost::rule::kCallBeforeRecord, "no host call from inside makeModule",
                   b.detail);
    }
    const SEModuleRecord* a = objects[0]->Record();
    const SEModuleRecord* b = objects[1]->Record();
    // Different records are not enough: two records sharing one object word would still run on the
    // same state.
    Expect(a != b && a->object != b->object, "two objects with records and object words of their own",
           "records " + Word(a) + " and " + Word(b) + ", objects " + Word(a->object) + " and " +
               Word(b->object));
    // The objects are closed as the array leaves scope, right after this step is named.
    ctx.Step("MD_CLOSE of both");
}

// Goes through the raw record, since the host's Instance brings a callback of its own. The module
// must get through description, settings and closing without calling the null pointer.
void CheckNullCallback(CheckContext& ctx) {
    ctx.Step("makeModule(0, 1, null, 0)");
    RawObject object(ctx.library, 0, true);
    RequireUsableRecord(object.record, "with a null callback");
    Enumerate(object, ctx);
    ctx.Step("MD_SET_SAMPLE_RATE 48000, MD_SET_BLOCK_SIZE 256");
    // The rate travels in the float argument at the end, the block size in the integer value
    // argument.
    object.Dispatch(MD_SET_SAMPLE_RATE, 0, 0, nullptr, 48000.0f);
    object.Dispatch(MD_SET_BLOCK_SIZE, 0, 256);
    ctx.Step("MD_CLOSE");
    object.Close();
}

}  // namespace modhost
