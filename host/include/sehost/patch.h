// sehost/patch.h - objects of one or several libraries connected into a patch and run block by
// block, as the host runs what its users build.
//
// Rules (docs/host.md, "Patches"):
//   - A connection joins an output to an input of the same kind: a stream output (DT_FSAMPLE)
//     to any number of stream inputs, a MIDI output to any number of MIDI inputs. A stream
//     input takes one connection (a second is refused); a MIDI input takes any number, and
//     their messages reach it merged by clock.
//   - Each block, every object runs after the objects it listens to; among objects free to
//     run, the one added first runs first. A cycle of connections is refused, its modules
//     named.
//   - A connected stream input holds, sample by sample, what the output produced in the same
//     block; while that output's object sleeps, its last sample held. It streams
//     (ST_STREAMING) from clock 0 until that output announces a status. A status an object
//     sends for an output reaches every input connected to it as an EV_PIN_STATUS at the
//     clock it names; a MIDI message reaches every connected MIDI input as an EV_MIDI at its
//     clock; both in the same block, in the order they were sent (sources in run order).
//   - An input with no connection holds its default text, or what the caller sets on the
//     object (Object(name)->SetValue, SetListValue, ...). A connected one cannot be set.
//   - An object that asks for sleep is not called until an event reaches it (every object
//     keeps InstanceOptions::honour_sleep as the patch's options give it).
//   - Every object is an Instance with all its checks: poisoned spans, guard zones, breaches.
#ifndef SEHOST_PATCH_H
#define SEHOST_PATCH_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sehost/instance.h"
#include "sehost/library.h"

namespace sehost {

struct PatchOptions {
    float sample_rate = 44100.0f;
    int32_t block_size = 256;  // every object's block size and the length of a patch block
    // For every object (its module_index, sample_rate and block_size are the patch's own).
    InstanceOptions object;
};

// One connection, by module (its place in the patch) and pin index.
struct Connection {
    size_t from;
    int32_t output;
    size_t to;
    int32_t input;
};

class Patch {
public:
    explicit Patch(const PatchOptions& options = {});
    ~Patch();
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // Adds an object of the library's module `module_index` under `name` (unique, not empty).
    // The library must outlive the patch. False, with the reason in message, when the name is
    // taken, the patch is open, or the object cannot be made.
    bool Add(const std::string& name, const Library& library, std::string* message = nullptr,
             int32_t module_index = 0);
    // Connects output pin `output` of module `from` to input pin `input` of module `to`. A pin
    // is named by its name or by its number. False, with the reason in message (the modules
    // or pins that exist, where one is unknown), for anything the rules above refuse.
    bool Connect(const std::string& from, const std::string& output, const std::string& to,
                 const std::string& input, std::string* message = nullptr);
    // Orders the modules (refusing a cycle) and opens each object, in that order. Call once,
    // after the last Add and Connect.
    bool Open(std::string* message = nullptr);
    bool IsOpen() const { return m_open; }

    // Runs `samples` samples, block by block, every object over each block in turn.
    void Run(uint32_t samples);
    uint32_t Clock() const { return m_clock; }

    size_t Size() const { return m_modules.size(); }
    const std::string& Name(size_t module) const { return m_modules[module].name; }
    // A module's object, for its inputs, outputs, calls and breaches; the patch runs it (its
    // own Run would take it out of step with the rest).
    Instance& Object(size_t module) { return *m_modules[module].instance; }
    Instance* Object(const std::string& name);  // null for an unknown name
    // The modules in run order (places in the patch); empty until Open.
    const std::vector<size_t>& Order() const { return m_order; }
    const std::vector<Connection>& Connections() const { return m_connections; }

    // Every object's breaches, one line each, the module named: `"mix": clock 12: ...`.
    std::string FormatBreaches() const;
    size_t BreachCount() const;

private:
    struct Module {
        std::string name;
        std::unique_ptr<Instance> instance;
        std::vector<Connection> outgoing;  // the connections from its outputs
    };
    // A pin named by its name or number, of the given direction, or -1 with the reason.
    int32_t FindPin(size_t module, const std::string& pin, int32_t direction,
                    std::string* message) const;
    bool FindModule(const std::string& name, size_t* module, std::string* message) const;
    std::string CycleText(const std::vector<bool>& placed) const;
    void PassOn(size_t module, const HostCall& call);

    PatchOptions m_options;
    std::vector<Module> m_modules;
    std::vector<Connection> m_connections;
    std::vector<size_t> m_order;
    std::vector<Instance*> m_run;  // the objects in run order (m_order), as each block runs them
    bool m_open = false;
    uint32_t m_clock = 0;
};

}  // namespace sehost

#endif  // SEHOST_PATCH_H
