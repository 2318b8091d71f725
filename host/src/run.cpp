// run.cpp - running the object over the sample clock: input buffers filled block by block,
// events delivered at their clocks, the process function called for each stretch between
// them, and the output spans poisoned before the call and checked after it.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <x86intrin.h>

#include "instance_impl.h"
#include "sehost/host.h"

namespace sehost {

const uint32_t kUnwrittenBits = 0x7FC0FEEDu;
const uint32_t kGuardBits = 0x7FC0DEADu;

namespace {

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t BitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Fills [p, end) with v: a few one by one, then by doubling copies. The compiler keeps a plain
// fill loop scalar, and constant inputs are refilled every block, so this runs often.
void Fill(float* p, float* end, float v) {
    const size_t n = size_t(end - p), head = std::min<size_t>(n, 16);
    for (size_t i = 0; i < head; ++i) p[i] = v;
    for (size_t done = head; done < n;) {
        const size_t k = std::min(done, n - done);
        std::memcpy(p + done, p, k * sizeof(float));
        done += k;
    }
}

// Whether the record still holds, in every word but process_function (which alone may
// change), what makeModule answered: a flat compare of the two copies, no call.
bool RecordKept(const SEModuleRecord& now, const SEModuleRecord& was) {
    static_assert(sizeof(SEModuleRecord) == 48 && offsetof(SEModuleRecord, process_function) == 24,
                  "the record's layout");
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&now);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&was);
    uint32_t differ = 0;
    for (size_t i = 0; i < 48; i += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        differ |= i == 24 ? 0 : x ^ y;
    }
    return differ == 0;
}

}  // namespace

void Instance::Run(uint32_t samples) {
    if (!m_open || !m_record) return;
    Impl& impl = *m_impl;
    const uint32_t end = m_clock + samples;
    // Asleep with nothing to hold or fill up to the end: each block would only move the clock.
    if (impl.quiet && AsleepUntil(end)) {
        m_slept_samples += samples;
        m_clock = end;
        return;
    }
    while (m_clock < end && m_record) {
        const uint32_t start = m_clock;
        const uint32_t len = std::min(impl.block, end - start);
        // An object asleep for the whole block is not called: its outputs are held and only
        // the inputs read from a source of the caller's are filled (the source may count on
        // being asked for every stretch). Once there is nothing to hold or fill, a block moves
        // the clock on and nothing else: its record is checked again when it wakes.
        const bool asleep = AsleepUntil(start + len);
        if (asleep && impl.quiet) {
            m_slept_samples += len;
            m_clock = start + len;
            continue;
        }
        impl.buffer_start = start;
        if (!RecordKept(*m_record, impl.record_as_made)) CheckRecordKept();
        if (!impl.inputs_hold) FillInputs(start, len, asleep);
        if (asleep) {
            CaptureOutputs(start, 0, len, false);
            impl.quiet = Quiet();
            m_clock = start + len;
            continue;
        }

        uint32_t pos = 0;
        while (pos < len && m_record) {
            m_clock = start + pos;
            if (!impl.pending.empty()) {
                DeliverDue();
                if (!m_record) break;
            }
            uint32_t stop = len;
            if (!impl.pending.empty() && impl.pending.begin()->first - start < len)
                stop = impl.pending.begin()->first - start;

            // A sleep asked for in this call starts after it.
            const bool awake = !m_asleep || !impl.honour_sleep;
            const bool called = awake && m_record->process_function;
            const bool was_asleep = m_asleep;
            if (called) {
                ++m_process_calls;
                if (impl.wrapped_calls)
                    CallWrapped(pos, stop);
                else
                    m_record->process_function(m_record->object, int32_t(pos), int32_t(stop - pos));
            }
            if (called && impl.plain_outputs) {
                if (impl.wires_held) ClearWiresHeld();
            } else {
                CaptureOutputs(start, pos, stop, called);
            }
            if (called && m_asleep && !was_asleep) CheckSettledForSleep();
            pos = stop;
        }
        m_clock = start + len;
    }
}

// A process call with what the options wrap around it: the outputs poisoned before and checked
// after, the call watch told, the call timed.
void Instance::CallWrapped(uint32_t pos, uint32_t stop) {
    Impl& impl = *m_impl;
    if (impl.options.poison_outputs) PoisonOutputs(pos, stop);
    if (impl.options.call_watch)
        impl.options.call_watch(impl.options.call_watch_context, m_clock, nullptr);
    const uint64_t t0 = impl.options.time_calls ? __rdtsc() : 0;
    const uint64_t s0 = impl.options.call_timed ? SteadyTicks() : 0;
    m_record->process_function(m_record->object, int32_t(pos), int32_t(stop - pos));
    if (impl.options.call_timed)
        impl.options.call_timed(impl.options.call_timed_context, nullptr, stop - pos, s0, SteadyTicks());
    if (impl.options.time_calls) m_call_ticks += __rdtsc() - t0, ++m_timed_calls;
    if (impl.options.poison_outputs) CheckOutputs(pos, stop);
}

// Every output's wire written again by the object (with plain outputs, CaptureOutputs' only
// work after a process call).
void Instance::ClearWiresHeld() {
    for (Stream* sp : m_impl->outputs) sp->wire_held = false;
    m_impl->wires_held = false;
}

bool Instance::ChangeBlockSize(int32_t block_size) {
    if (!m_open || block_size < 1 || block_size > m_impl->options.block_size) return false;
    m_impl->block = uint32_t(block_size);
    // What held a whole block held one of the old length.
    m_impl->inputs_hold = false;
    for (Stream* sp : m_impl->inputs) sp->holds_constant = false;
    for (Stream* sp : m_impl->outputs) sp->wire_held = false;
    Dispatch(MD_SET_BLOCK_SIZE, 0, block_size);
    return true;
}

// Whether a block asleep has nothing to do but move the clock on (Impl::quiet).
bool Instance::Quiet() const {
    const Impl& impl = *m_impl;
    if (impl.options.capture_output) return false;
    for (const auto& sp : impl.streams) {
        if (!sp) continue;
        if (!sp->input && (sp->sink || (sp->wire && !sp->wire_held))) return false;
        if (sp->input && !sp->feed)
            for (const Segment& seg : sp->segments)
                if (seg.fill) return false;
    }
    return true;
}

// Whether the object sleeps, and stays asleep, from the current clock up to stop: nothing is
// due before it that would wake it.
bool Instance::AsleepUntil(uint32_t stop) const {
    const Impl& impl = *m_impl;
    return m_asleep && impl.options.honour_sleep &&
           (impl.pending.empty() || impl.pending.begin()->first >= stop);
}

// The words of the record that never change, once RecordKept found one changed: each word
// that differs is named in a breach, then taken as the record's, so it is reported once.
void Instance::CheckRecordKept() {
    SEModuleRecord& was = m_impl->record_as_made;
    const SEModuleRecord& now = *m_record;
    const struct {
        const char* name;
        const void* now;
        void* was;
        size_t size;
    } words[] = {
        {"magic", &now.magic, &was.magic, 4},
        {"version", &now.version, &was.version, 4},
        {"host_handle", &now.host_handle, &was.host_handle, 4},
        {"object", &now.object, &was.object, 4},
        {"reserved16", &now.reserved16, &was.reserved16, 4},
        {"dispatcher", &now.dispatcher, &was.dispatcher, 4},
        {"event_function", &now.event_function, &was.event_function, 4},
        {"reserved32", now.reserved32, was.reserved32, sizeof now.reserved32},
    };
    for (const auto& w : words) {
        if (std::memcmp(w.now, w.was, w.size) == 0) continue;
        AddBreach(rule::kRecordChanged, std::string("the record's ") + w.name +
                                            " changed after makeModule");
        std::memcpy(w.was, w.now, w.size);
    }
}

// Inputs for the whole block, each sample from the signal in force at its clock, or from the
// output a patch connects it to. For an object asleep all block, only the caller's sources.
void Instance::FillInputs(uint32_t start, uint32_t len, bool asleep) {
    // Unpoisoned, the host trusts the object not to write its inputs: a constant that fills
    // the buffer already is not written again (Run calls this only while inputs_hold is unset).
    const bool trusted = !m_impl->options.poison_outputs;
    bool all_hold = trusted;
    for (Stream* sp : m_impl->inputs) {
        Stream& s = *sp;
        if (s.feed) {
            if (!asleep && !s.feed->shared) std::memcpy(s.buffer, s.feed->data, len * sizeof(float));
            all_hold = all_hold && s.feed->shared;
            continue;
        }
        if (s.holds_constant) continue;  // the one constant, in place already
        size_t first = 0;  // the last segment in force at the block's start
        while (first + 1 < s.segments.size() && s.segments[first + 1].clock <= start) ++first;
        s.segments.erase(s.segments.begin(), s.segments.begin() + long(first));
        if (asleep && !s.segments.empty() && !s.segments.front().fill && s.segments.size() == 1) {
            all_hold = false;  // nothing of the caller's to ask; the buffer is filled on waking
            continue;
        }
        bool holds = false;  // the buffer holds one constant from end to end afterwards
        for (size_t k = 0; k < s.segments.size(); ++k) {
            const Segment& seg = s.segments[k];
            const uint32_t from = std::max(seg.clock, start) - start;
            if (from >= len) break;
            const uint32_t to =
                k + 1 < s.segments.size() ? std::min(len, s.segments[k + 1].clock - start) : len;
            const bool whole = from == 0 && to == m_impl->block;
            if (seg.fill) {
                seg.fill(start + from, s.buffer + from, to - from);
            } else if (asleep) {
                s.holds_constant = false;  // left as it was, partly
                continue;
            } else if (seg.constant) {
                holds = trusted && whole && s.segments.size() == 1;
                Fill(s.buffer + from, s.buffer + to, seg.value);
            } else {
                for (uint32_t i = from; i < to; ++i) s.buffer[i] = seg.signal(start + i);
            }
        }
        s.holds_constant = holds;
        all_hold = all_hold && holds;
    }
    m_impl->inputs_hold = all_hold;
}

// Everything due at the current clock, in queue order; each event wakes the object.
void Instance::DeliverDue() {
    Impl& impl = *m_impl;
    while (!impl.pending.empty() && impl.pending.begin()->first <= m_clock && m_record) {
        Pending p = impl.pending.begin()->second;
        impl.pending.erase(impl.pending.begin());
        if (p.value_write) {
            if (const PinDescription* d = Pin(p.pin)) WriteVariable(*d, p.value);
            continue;
        }
        m_asleep = false;
        impl.quiet = false;
        if (!m_record->event_function) continue;
        if (impl.options.call_watch)
            impl.options.call_watch(impl.options.call_watch_context, m_clock, &p.event);
        const uint64_t t0 = impl.options.time_calls ? __rdtsc() : 0;
        const uint64_t s0 = impl.options.call_timed ? SteadyTicks() : 0;
        m_record->event_function(m_record->object, &p.event);
        if (impl.options.call_timed)
            impl.options.call_timed(impl.options.call_timed_context, &p.event, 0, s0, SteadyTicks());
        if (impl.options.time_calls) m_call_ticks += __rdtsc() - t0, ++m_timed_calls;
    }
}

// The span [pos, stop) of every output buffer reads NaN, everything else of the buffer and
// its guard zones the guard value.
void Instance::PoisonOutputs(uint32_t pos, uint32_t stop) {
    const float unwritten = FromBits(kUnwrittenBits);
    const float guard = FromBits(kGuardBits);
    for (Stream* sp : m_impl->outputs) {
        float* all = sp->guarded;
        const size_t span_from = kGuardSamples + pos, span_to = kGuardSamples + stop;
        Fill(all, all + span_from, guard);
        Fill(all + span_from, all + span_to, unwritten);
        Fill(all + span_to, all + sp->guarded_length, guard);
    }
}

void Instance::CheckOutputs(uint32_t pos, uint32_t stop) {
    const uint32_t start = m_impl->buffer_start;
    for (size_t p = 0; p < m_impl->streams.size(); ++p) {
        const Stream* sp = m_impl->streams[p].get();
        if (!sp || sp->input) continue;
        const float* all = sp->guarded;
        const size_t span_from = kGuardSamples + pos, span_to = kGuardSamples + stop;
        size_t outside = 0, first_outside = 0, unwritten = 0, first_unwritten = 0;
        for (size_t i = 0; i < sp->guarded_length; ++i) {
            const bool in_span = i >= span_from && i < span_to;
            const uint32_t bits = BitsOf(all[i]);
            if (in_span && bits == kUnwrittenBits && unwritten++ == 0) first_unwritten = i;
            if (!in_span && bits != kGuardBits && outside++ == 0) first_outside = i;
        }
        const std::string where = "process(" + std::to_string(pos) + ", " +
                                  std::to_string(stop - pos) + ") on " + PinText(int32_t(p));
        if (outside)
            AddBreach(rule::kWroteOutsideSpan,
                      where + " wrote " + std::to_string(outside) +
                          " samples outside its span, the first at buffer offset " +
                          std::to_string(long(first_outside) - long(kGuardSamples)));
        if (unwritten)
            AddBreach(rule::kSpanUnwritten,
                      where + " left " + std::to_string(unwritten) +
                          " samples unwritten, the first at clock " +
                          std::to_string(start + uint32_t(first_unwritten - kGuardSamples)));
    }
}

// The stretch each output pin produced, kept, handed to its sink and to the wire of a patch
// connection. Without a process call (asleep) the host presents the buffer as the object left
// it: each sample is the one the object last wrote at that place of the buffer, in whichever
// block it wrote it (with poisoned outputs a copy of it, Stream::left; else the buffer itself,
// which nothing else writes). A wire that already holds it over a whole block is left alone.
void Instance::CaptureOutputs(uint32_t start, uint32_t pos, uint32_t stop, bool produced) {
    const uint32_t count = stop - pos;
    if (!produced) m_slept_samples += count;
    const bool poisoned = m_impl->options.poison_outputs;
    for (Stream* sp : m_impl->outputs) {
        Stream& s = *sp;
        Wire* wire = s.wire.get();
        if (produced && poisoned) std::memcpy(s.left.data() + pos, s.buffer + pos, count * sizeof(float));
        const float* from = produced || !poisoned ? s.buffer : s.left.data();
        if (m_impl->options.capture_output) s.output.insert(s.output.end(), from + pos, from + stop);
        if (s.sink) s.sink(start + pos, from + pos, count);
        if (!wire || (!produced && s.wire_held)) continue;
        if (!s.wire_shared) std::memcpy(wire->samples.data() + pos, from + pos, count * sizeof(float));
        s.wire_held = !produced && pos == 0 && stop == m_impl->block;
        if (s.wire_held) m_impl->wires_held = true;
    }
}

// A sleep request, just made: every output buffer must hold one value over the whole block,
// since the host may present it as it is for as long as the object sleeps.
void Instance::CheckSettledForSleep() {
    for (size_t p = 0; p < m_impl->streams.size(); ++p) {
        const Stream* sp = m_impl->streams[p].get();
        if (!sp || sp->input) continue;
        const float* left = m_impl->options.poison_outputs ? sp->left.data() : sp->buffer;
        for (size_t i = 1; i < m_impl->block; ++i) {
            if (BitsOf(left[i]) == BitsOf(left[0]) || ((BitsOf(left[i]) | BitsOf(left[0])) & 0x7FFFFFFFu) == 0)
                continue;
            m_unsettled_sleeps.push_back({m_clock, int32_t(p), uint32_t(i), left[0], left[i]});
            break;
        }
    }
}

}  // namespace sehost
