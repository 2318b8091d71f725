// validate/checks/descriptions.cpp - the checks of the pin descriptions: their end, fields and texts.
#include "validate/common.h"

#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "core/core.h"

namespace modhost {

namespace {

// Two null texts count as the same through the pointer comparison, while null against an empty
// string does not, so a text that turns from null to "" is a difference.
bool SameText(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

// The same pin: fields equal, texts equal (wherever they live).
bool SameDescription(const SEPinProperties& a, const SEPinProperties& b) {
    // The fields are compared one by one because a byte comparison of the whole record would also
    // compare the text pointers, and equal texts may stand at different addresses.
    return a.variable_address == b.variable_address && a.direction == b.direction &&
           a.datatype == b.datatype && a.flags == b.flags && a.reserved28 == b.reserved28 &&
           SameText(a.name, b.name) && SameText(a.default_value, b.default_value) &&
           SameText(a.datatype_extra, b.datatype_extra);
}

// Names a description in failure messages by its index and, when it has one, its name. A null name
// leaves just the index, as in "description 3", so this may be called before the name has been
// checked.
std::string DescriptionName(size_t d, const SEPinProperties& p) {
    return "description " + std::to_string(d) + (p.name ? " " + Shown(p.name) : "");
}

// The description records of one fresh object (a bounded enumeration, ended or not).
std::vector<SEPinProperties> Descriptions(CheckContext& ctx) {
    // The object leaves scope on return, but the callers still read the texts through the pointers
    // in the records, so those texts have to outlive the object.
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    return Enumerate(object, ctx).records;
}

// Succeeds only when the entire text is one decimal integer that fits a long: "12" passes, while
// "", "12x", "1.0" and "12 " fail. strtol skips leading white space, so " 12" passes too.
bool ParseInteger(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left over from an earlier call
    // would look like a failure here.
    errno = 0;
    *value = strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// Like ParseInteger, but for a floating-point number. errno is not consulted: an overflow such as
// "1e999" comes back as infinity, which the isfinite test refuses together with the spellings
// "inf" and "nan".
bool ParseDecimal(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(*value);
}

}  // namespace

// Proves that the enumeration stops. A plug-in that answers 1 for every index would keep a host
// asking for ever, so Enumerate is bounded and reports through `ended` whether an end was met.
void CheckDescriptionsEnd(CheckContext& ctx) {
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    const Enumeration e = Enumerate(object, ctx);
    Expect(e.ended,
           "MD_DESCRIBE_PIN answers 0 for some index below " + std::to_string(kDescriptionBound),
           "1 for every index up to " + std::to_string(kDescriptionBound));
    // Past the end it stays ended.
    const int32_t n = int32_t(e.records.size());
    // With 5 descriptions this asks for 5, 6, 12 and the bound itself: the first index past the
    // end, its neighbour, one further off and the far limit. It catches an end that holds for a
    // single index alone.
    for (int32_t d : {n, n + 1, n + 7, kDescriptionBound}) {
        SEPinProperties p;
        memset(&p, 0, sizeof p);
        ctx.Step("MD_DESCRIBE_PIN " + std::to_string(d) + " again");
        Expect(object.Dispatch(MD_DESCRIBE_PIN, d, 0, &p) == 0,
               "MD_DESCRIBE_PIN " + std::to_string(d) + " answers 0 (past the last description)",
               "1");
    }
}

// Judges the numeric fields of each description and whether it stays the same when asked for
// again. The texts are left to CheckDescriptionTexts, and the first breach ends the check because
// Expect throws.
void CheckDescriptionFields(CheckContext& ctx) {
    RawObject object(ctx.library, 0x600D);
    RequireUsableRecord(object.record, "descriptions");
    const Enumeration e = Enumerate(object, ctx);
    static const int32_t kTypes[] = {DT_ENUM, DT_MIDI, DT_BOOL, DT_FSAMPLE, DT_FLOAT, DT_INT};
    for (size_t d = 0; d < e.records.size(); ++d) {
        const SEPinProperties& p = e.records[d];
        const std::string who = DescriptionName(d, p);
        Expect(p.direction == DR_IN || p.direction == DR_OUT, who + ": direction DR_IN or DR_OUT",
               std::to_string(p.direction));
        Expect(std::find(std::begin(kTypes), std::end(kTypes), p.datatype) != std::end(kTypes),
               who + ": a datatype of 0, 2, 4, 5, 6 or 8", std::to_string(p.datatype));
        // Masking with the complement of kKnownFlags leaves just the unknown bits, so the message
        // can show these beside the full value.
        Expect((p.flags & ~kKnownFlags) == 0, who + ": only known flags",
               "flags " + Hex(p.flags) + " (unknown " + Hex(p.flags & ~kKnownFlags) + ")");
        // Breaches of kPinFlagRule are passed over here because CheckPatchStore reports them, so
        // one wrong flag does not fail two checks.
        for (const sehost::Breach& b : sehost::DescriptionBreaches(int32_t(d), p))
            if (b.rule != sehost::rule::kPinFlagRule)
                Expect(false, who + ": no field written that the plug-in does not own", b.rule + ": " + b.detail);
        // Asked again, the same description.
        SEPinProperties q;
        // Zeroed first, so that a field the plug-in leaves unwritten reads as 0 and not as
        // whatever was on the stack.
        memset(&q, 0, sizeof q);
        ctx.Step("MD_DESCRIBE_PIN " + std::to_string(d) + " again");
        const int32_t answer = object.Dispatch(MD_DESCRIBE_PIN, int32_t(d), 0, &q);
        Expect(answer == 1 && SameDescription(p, q), who + ": the same description when asked again",
               answer == 1 ? "a different one" : "MD_DESCRIBE_PIN answered " + std::to_string(answer));
    }
}

// A list pin's texts: a list of labelled choices that differ, values that fit the list variable,
// a default among them.
void CheckListTexts(CheckContext& ctx, const SEPinProperties& p, const std::string& who) {
    // Has to come first: the std::string built from this pointer below must not be given null.
    Expect(p.datatype_extra && p.datatype_extra[0], who + ": a list of choices",
           Shown(p.datatype_extra));
    // The list as the host reads it; a "=" left in a label is a value that is no number.
    const std::string list = p.datatype_extra;
    std::set<std::string> labels;
    // Duplicate values are let through and collapse in this set, which serves just to look up the
    // default. It is the labels that have to differ.
    std::set<long> values;
    for (const sehost::ListItem& item : sehost::ParseList(p.datatype_extra)) {
        Expect(!item.label.empty(), who + ": a label for every list item",
               "an empty label in " + Shown(list.c_str()));
        Expect(item.label.find('=') == std::string::npos,
               who + ": a decimal value after '=' in every list item",
               Shown(item.label.c_str()) + " in " + Shown(list.c_str()));
        Expect(labels.insert(item.label).second, who + ": labels that differ",
               Shown(item.label.c_str()) + " twice in " + Shown(list.c_str()));
        // The accepted range is -32768 to 32767; an item value of 40000 would not survive being
        // stored in 16 bits.
        Expect(item.value >= INT16_MIN && item.value <= INT16_MAX,
               who + ": list values that fit the 16-bit list variable",
               std::to_string(item.value) + " for " + Shown(item.label.c_str()));
        values.insert(item.value);
        // The host takes it, but a user who names the choice must type the spaces too.
        if (item.label.front() == ' ' || item.label.back() == ' ')
            ctx.Warn(who + ": list label " + Shown(item.label.c_str()) +
                     " begins or ends with a space");
    }
    long integer = 0;
    // A null default is allowed and skips the test. An empty one is not, since ParseInteger
    // refuses it. With values 0, 1 and 2, a default of "2" passes and "3" fails.
    if (p.default_value)
        Expect(ParseInteger(p.default_value, &integer) && values.count(integer),
               who + ": a default that is one of the list's values",
               Shown(p.default_value) + " with the list " + Shown(list.c_str()));
}

void CheckDescriptionTexts(CheckContext& ctx) {
    const std::vector<SEPinProperties> records = Descriptions(ctx);
    for (size_t d = 0; d < records.size(); ++d) {
        const SEPinProperties& p = records[d];
        const std::string who = DescriptionName(d, p);
        // Null and empty names are refused before Unprintable is given the pointer.
        Expect(p.name != nullptr && p.name[0] != '\0', who + ": a pin name", Shown(p.name));
        const std::string bad = Unprintable(p.name, false);
        Expect(bad.empty(), who + ": a name of printable characters", bad);
        const std::string def = p.default_value ? p.default_value : "";
        if (p.default_value) {
            const std::string bad_default = Unprintable(p.default_value, false);
            Expect(bad_default.empty(), who + ": a default text of printable characters", bad_default);
        }
        long integer = 0;
        double decimal = 0.0;
        // How a default is judged depends on the datatype, and a null default passes for each of
        // them. DT_MIDI has no case of its own, so its default needs only to be printable.
        switch (p.datatype) {
            case DT_ENUM: CheckListTexts(ctx, p, who); break;
            case DT_FSAMPLE:
            case DT_FLOAT:
                if (p.default_value)
                    Expect(ParseDecimal(def, &decimal), who + ": a decimal number as default",
                           Shown(p.default_value));
                break;
            case DT_INT:
            case DT_BOOL:
                // Both types need a whole integer, so "1.0" fails for either. DT_BOOL also limits
                // the value: "1" passes and "2" fails, whereas DT_INT takes both.
                if (p.default_value)
                    Expect(ParseInteger(def, &integer) &&
                               (p.datatype == DT_INT || integer == 0 || integer == 1),
                           who + (p.datatype == DT_INT ? ": an integer as default" : ": 0 or 1 as default"),
                           Shown(p.default_value));
                break;
            default: break;
        }
    }
}

// Covers the one rule that CheckDescriptionFields skips, using the same DescriptionBreaches call
// with the opposite filter.
void CheckPatchStore(CheckContext& ctx) {
    const std::vector<SEPinProperties> records = Descriptions(ctx);
    for (size_t d = 0; d < records.size(); ++d)
        for (const sehost::Breach& b : sehost::DescriptionBreaches(int32_t(d), records[d]))
            if (b.rule == sehost::rule::kPinFlagRule)
                Expect(false,
                       DescriptionName(d, records[d]) +
                           ": IO_PATCH_STORE only with IO_PRIVATE, IO_UI_COMMUNICATION or DR_OUT",
                       b.detail);
}

}  // namespace modhost
