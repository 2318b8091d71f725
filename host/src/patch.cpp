// patch.cpp - objects connected into a patch: the connections checked and made, the run order
// (a cycle refused), and each block run object by object, the statuses and MIDI each object
// sends passed on to the inputs that listen to it.

#include "sehost/patch.h"

#include <algorithm>
#include <cstdlib>

#include "instance_impl.h"

namespace sehost {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

const char* KindText(int32_t datatype) {
    return datatype == DT_FSAMPLE ? "a stream" : datatype == DT_MIDI ? "MIDI" : "a value";
}

// At most nine digits, so that atoi on the accepted text cannot overflow a 32-bit int: 999999999
// fits, while a ten-digit number might not. Signs and spaces are refused too.
bool IsNumber(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

Patch::Patch(const PatchOptions& options) : m_options(options) {}

Patch::~Patch() = default;

// Everything that can fail comes before the push_back, so a refused module leaves the patch
// unchanged. Names must be unique because Connect and Object find modules by name alone.
bool Patch::Add(const std::string& name, const Library& library, std::string* message,
                int32_t module_index) {
    auto fail = [&](std::string why) {
        if (message) *message = std::move(why);
        return false;
    };
    if (m_open) return fail("module " + Quoted(name) + " added to a patch that is open");
    if (name.empty()) return fail("a module needs a name");
    for (const Module& m : m_modules)
        if (m.name == name) return fail("two modules named " + Quoted(name));
    // The patch's own sample rate and block size override those in the shared object options:
    // connected objects read each other's buffers, so these must have one length.
    InstanceOptions options = m_options.object;
    options.module_index = module_index;
    options.sample_rate = m_options.sample_rate;
    options.block_size = m_options.block_size;
    std::string why;
    std::unique_ptr<Instance> instance = Instance::Create(library, options, &why);
    if (!instance) return fail("module " + Quoted(name) + ": " + why);
    // The callback keeps the module's index rather than its address, since m_modules may move its
    // elements as it grows. It also holds `this`, so it is valid only while the patch stays at its
    // address.
    const size_t place = m_modules.size();
    instance->m_impl->sent = [this, place](const HostCall& call) { PassOn(place, call); };
    m_modules.push_back({name, std::move(instance), {}});
    return true;
}

// Writes *module only when the name is found. The names passed on the way are gathered for the
// error message.
bool Patch::FindModule(const std::string& name, size_t* module, std::string* message) const {
    std::string all;
    for (size_t k = 0; k < m_modules.size(); ++k) {
        if (m_modules[k].name == name) {
            *module = k;
            return true;
        }
        all += (k ? ", " : "") + Quoted(m_modules[k].name);
    }
    if (message)
        *message = "no module " + Quoted(name) + " in the patch; its modules: " +
                   (all.empty() ? "none" : all);
    return false;
}

// Answers the pin's index, or -1. `pin` may be a name or a number, and the first pin of the wanted
// direction matching either way wins. A number counts all the object's pins, not just those of one
// side: with pin 0 an input, pin 1 an output and pin 2 an input, the second input is "2".
int32_t Patch::FindPin(size_t module, const std::string& pin, int32_t direction,
                       std::string* message) const {
    const Instance& object = *m_modules[module].instance;
    const char* side = direction == DR_IN ? "input" : "output";
    std::string all;
    for (int32_t p = 0; p < object.PinCount(); ++p) {
        const PinDescription* d = object.Pin(p);
        if (!d || d->direction != direction) continue;
        if (d->name == pin || (IsNumber(pin) && std::atoi(pin.c_str()) == p)) return p;
        all += (all.empty() ? "" : ", ") + Quoted(d->name);
    }
    if (message)
        *message = "module " + Quoted(m_modules[module].name) + " has no " + side + " " +
                   Quoted(pin) + "; its " + side + "s: " + (all.empty() ? "none" : all);
    return -1;
}

// All checks run before anything is changed, so a refused connection leaves no trace. A module
// connected to itself is accepted here; Open then reports it as a cycle.
bool Patch::Connect(const std::string& from, const std::string& output, const std::string& to,
                    const std::string& input, std::string* message) {
    auto fail = [&](std::string why) {
        if (message) *message = std::move(why);
        return false;
    };
    const std::string line = Quoted(from) + " " + Quoted(output) + " -> " + Quoted(to) + " " +
                             Quoted(input) + ": ";
    // Connecting may replace an input's buffer pointer, which has to happen before Open binds the
    // pin to it.
    if (m_open) return fail(line + "the patch is open");
    size_t a = 0, b = 0;
    std::string why;
    if (!FindModule(from, &a, &why) || !FindModule(to, &b, &why)) return fail(line + why);
    const int32_t out = FindPin(a, output, DR_OUT, &why);
    if (out < 0) return fail(line + why);
    const int32_t in = FindPin(b, input, DR_IN, &why);
    if (in < 0) return fail(line + why);

    Instance& up = *m_modules[a].instance;
    Instance& down = *m_modules[b].instance;
    // Equal datatypes are not enough: two value pins of the same type are refused as well.
    const int32_t kind = up.Pin(out)->datatype, into = down.Pin(in)->datatype;
    if (kind != into || (kind != DT_FSAMPLE && kind != DT_MIDI))
        return fail(line + "the output carries " + KindText(kind) + " and the input " +
                    KindText(into) + "; a connection joins a stream to a stream or MIDI to MIDI");
    // A stream input has a single feed pointer, so it takes one source. A MIDI input may listen to
    // several outputs, but the same pair of pins is joined only once.
    for (const Connection& c : m_connections) {
        if (c.to != b || c.input != in) continue;
        if (c.from == a && c.output == out) return fail(line + "connected already");
        if (kind == DT_FSAMPLE)
            return fail(line + "the input listens to " + Quoted(m_modules[c.from].name) + " " +
                        Quoted(m_modules[c.from].instance->Pin(c.output)->name) +
                        " already; a stream input takes one connection");
    }

    if (kind == DT_FSAMPLE) {  // the output's block, handed to the input each block
        Stream& source = *up.m_impl->StreamOf(out);
        Stream& sink = *down.m_impl->StreamOf(in);
        // The first connection from an output makes its wire; later ones reuse it, so one output
        // can feed many inputs.
        if (!source.wire) {
            auto wire = std::make_unique<Wire>();
            wire->shared = !m_options.object.poison_outputs;
            // Sized before data() is taken below, because resizing afterwards would leave `data`
            // pointing at freed memory.
            if (!wire->shared) wire->samples.assign(up.m_impl->block, 0.0f);
            wire->data = wire->shared ? source.buffer : wire->samples.data();
            source.wire_shared = wire->shared;
            source.wire = std::move(wire);
            // Must follow the two assignments above: plain_outputs is worked out from wire and
            // wire_shared.
            up.m_impl->UpdateFlags();
        }
        sink.feed = source.wire.get();
        if (source.wire->shared) sink.buffer = source.buffer;  // what Open binds the pin to
    }
    const Connection c{a, out, b, in};
    m_connections.push_back(c);
    m_modules[a].outgoing.push_back(c);
    return true;
}

// The run order: repeatedly the first module added whose every source is placed. What is left
// unplaced lies on a cycle or after one.
bool Patch::Open(std::string* message) {
    if (m_open) return true;
    const size_t n = m_modules.size();
    // Counts connections, not distinct modules: two connections from one module count twice here
    // and are taken off twice when it is placed.
    std::vector<size_t> sources(n, 0);
    for (const Connection& c : m_connections) ++sources[c.to];
    std::vector<bool> placed(n, false);
    m_order.clear();
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t k = 0; k < n; ++k) {
            if (placed[k] || sources[k] != 0) continue;
            placed[k] = true;
            m_order.push_back(k);
            for (const Connection& c : m_modules[k].outgoing) --sources[c.to];
            progress = true;
            // Starting again from the first module keeps the order close to that of adding. With
            // "mix" added before "osc" and osc feeding mix, sources is {1, 0}: the first pass
            // places osc, the next finds mix at 0, and m_order becomes {1, 0}.
            break;
        }
    }
    // No object has been opened yet, so a refused patch stays closed as a whole.
    if (m_order.size() != n) {
        if (message) *message = CycleText(placed);
        m_order.clear();
        return false;
    }
    // Plain pointers into objects that m_modules owns; they stay good because Add refuses once the
    // patch is open.
    m_run.clear();
    for (size_t k : m_order) {
        m_modules[k].instance->Open();
        m_run.push_back(m_modules[k].instance.get());
    }
    m_open = true;
    return true;
}

// `the connections make a cycle: "a" -> "b" -> "a"; ...`: from an unplaced module, walk back
// along connections from unplaced modules until one comes round again.
std::string Patch::CycleText(const std::vector<bool>& placed) const {
    // Needs at least one unplaced module, or the search would run off the end; Open calls this
    // only in that case.
    size_t at = 0;
    while (placed[at]) ++at;
    std::vector<size_t> path;
    // The position in `path` at which each module was visited, or -1. When the walk returns to a
    // module, entries before its position only lie downstream of the cycle and are dropped. With
    // c, a, b as modules 0, 1, 2 and connections a to b, b to a and b to c, path is {0, 2, 1} and
    // the walk returns to 2 at position 1, leaving {1, 2}: "a" -> "b" -> "a".
    std::vector<int> seen(m_modules.size(), -1);
    while (seen[at] < 0) {
        seen[at] = int(path.size());
        path.push_back(at);
        // Every unplaced module has an unplaced source: walk against the connections.
        for (const Connection& c : m_connections)
            if (c.to == at && !placed[c.from]) {
                at = c.from;
                // `at` has just changed, so scanning on would compare against the new module and
                // skip recording it in `path`.
                break;
            }
    }
    // The cycle in the direction its connections run, from the module added first.
    std::vector<size_t> cycle(path.rbegin(), path.rend() - seen[at]);
    // Makes the text independent of where the walk entered the cycle: {2, 0, 1} becomes {0, 1, 2}.
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
    std::string text;
    for (size_t k : cycle) text += Quoted(m_modules[k].name) + " -> ";
    text += Quoted(m_modules[cycle.front()].name);
    return "the connections make a cycle: " + text +
           "; every module runs after the modules it listens to, so a patch holds no cycle";
}

// Does nothing until Open has succeeded. Blocks are cut from the start of each call: with a block
// size of 64, Run(100) makes stretches of 64 and 36, and the next call begins with a fresh 64.
void Patch::Run(uint32_t samples) {
    if (!m_open) return;
    // At least 1, since a length of 0 would never move the clock on and the loop would not end.
    const uint32_t block = uint32_t(std::max<int32_t>(1, m_options.block_size));
    const uint32_t end = m_clock + samples;
    while (m_clock < end) {
        const uint32_t len = std::min(block, end - m_clock);
        // Each object finishes the stretch before the next begins, so in this order an input finds
        // its source's samples for the same stretch already written.
        for (Instance* object : m_run) object->Run(len);
        m_clock += len;
    }
}

// A status or MIDI message that module `module` sent, to every input connected to the pin.
void Patch::PassOn(size_t module, const HostCall& call) {
    // Reached through the sender's `sent` callback. Receivers come later in m_run, so what is sent
    // during a stretch reaches them before they run that stretch.
    for (const Connection& c : m_modules[module].outgoing) {
        if (c.output != call.index) continue;
        Instance& down = *m_modules[c.to].instance;
        if (call.opcode == HC_SET_PIN_STATUS)
            down.SetStatus(c.input, call.pointer, call.value);
        else
            down.SendMidi(c.input, call.pointer, call.value);
    }
}

// Null when no module has that name; the patch keeps ownership of the object.
Instance* Patch::Object(const std::string& name) {
    for (Module& m : m_modules)
        if (m.name == name) return m.instance.get();
    return nullptr;
}

// One line per breach, grouped by module in the order added, so the clocks need not ascend over
// the whole text. Empty when there are none.
std::string Patch::FormatBreaches() const {
    std::string text;
    for (const Module& m : m_modules)
        for (const Breach& b : m.instance->Breaches())
            text += Quoted(m.name) + ": clock " + std::to_string(b.clock) + ": " + b.rule + ": " +
                    b.detail + "\n";
    return text;
}

size_t Patch::BreachCount() const {
    size_t n = 0;
    for (const Module& m : m_modules) n += m.instance->Breaches().size();
    return n;
}

}  // namespace sehost
