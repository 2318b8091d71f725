// live_instances.h - the instances alive in this program, so that the host callback can check
// the host_handle a record carries before it takes it for an Instance.
#ifndef SEHOST_LIVE_INSTANCES_H
#define SEHOST_LIVE_INSTANCES_H

#include <set>

namespace sehost {

class Instance;

struct LiveInstances {
    static std::set<const Instance*>& All() {
        static std::set<const Instance*> all;
        return all;
    }
    static void Add(const Instance* i) { All().insert(i); }
    static void Remove(const Instance* i) { All().erase(i); }
    static bool Contains(const Instance* i) { return All().count(i) != 0; }
};

}  // namespace sehost

#endif  // SEHOST_LIVE_INSTANCES_H
