// live_instances.h - the instances alive in this program, so that the host callback can check
// the host_handle a record carries before it takes it for an Instance.
#ifndef SEHOST_LIVE_INSTANCES_H
#define SEHOST_LIVE_INSTANCES_H

#include <set>

namespace sehost {

class Instance;

// The last instance found is remembered, so that the calls of one object, which come in
// runs, cost one comparison each.
struct LiveInstances {
    static std::set<const Instance*>& All() {
        static std::set<const Instance*> all;
        return all;
    }
    static const Instance*& Last() {
        static const Instance* last = nullptr;
        return last;
    }
    static void Add(const Instance* i) { All().insert(i); }
    static void Remove(const Instance* i) {
        All().erase(i);
        if (Last() == i) Last() = nullptr;
    }
    static bool Contains(const Instance* i) {
        if (i && i == Last()) return true;
        if (All().count(i) == 0) return false;
        Last() = i;
        return true;
    }
};

}  // namespace sehost

#endif  // SEHOST_LIVE_INSTANCES_H
