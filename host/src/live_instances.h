// live_instances.h - the instances alive in this program, so that a host callback can check
// the host_handle a record carries before it takes it for an Instance or a GuiInstance.
#ifndef SEHOST_LIVE_INSTANCES_H
#define SEHOST_LIVE_INSTANCES_H

#include <stdint.h>
#include <stdio.h>

#include <set>

namespace sehost {

class Instance;

// The last one found is remembered, so that the calls of one object, which come in runs,
// cost one comparison each.
template <class T>
struct Live {
    static std::set<const T*>& All() {
        static std::set<const T*> all;
        return all;
    }
    static const T*& Last() {
        static const T* last = nullptr;
        return last;
    }
    static void Add(const T* i) { All().insert(i); }
    static void Remove(const T* i) {
        All().erase(i);
        if (Last() == i) Last() = nullptr;
    }
    static bool Contains(const T* i) {
        if (i && i == Last()) return true;
        if (All().count(i) == 0) return false;
        Last() = i;
        return true;
    }
};

class GuiInstance;
using LiveInstances = Live<Instance>;
using LiveGuis = Live<GuiInstance>;

// The one way from a record back to the host's object for it: the record's host_handle,
// taken only when it names a T alive in this program. Otherwise null, and a line on stderr
// (the plug-in has nobody else to be reported to).
template <class T>
T* FromHostHandle(int32_t host_handle, int32_t opcode) {
    T* self = reinterpret_cast<T*>(uintptr_t(uint32_t(host_handle)));
    if (Live<T>::Contains(self)) return self;
    fprintf(stderr, "sehost: plug-in breach: host call (opcode %d) from a record whose "
                    "host_handle 0x%08X names no object of this host\n",
            int(opcode), unsigned(host_handle));
    return nullptr;
}

}  // namespace sehost

#endif  // SEHOST_LIVE_INSTANCES_H
