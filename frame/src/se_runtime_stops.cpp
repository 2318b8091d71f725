// What the standard library's headers call where they would throw (an index past the end with
// at(), a length beyond max_size(), a bad std::function call, ...) and the compiler's call for a
// pure virtual function: in a library built without exceptions there is nothing to throw and
// no one to catch it, so each one stops the process with a report naming it (se::Stop). The
// C++ runtime's own versions would bring its exception support into the library.
#include <bits/functexcept.h>  // the declarations (noreturn), from the standard library

#include "se/se_stop.h"

namespace std {

void __throw_bad_exception() { se::Stop("std::bad_exception", "thrown"); }
void __throw_bad_alloc() {
    se::Stop("out of memory", "an allocator was asked for more than it can ever give");
}
void __throw_bad_array_new_length() {
    se::Stop("out of memory", "an array length beyond what memory can hold");
}
void __throw_bad_cast() { se::Stop("std::bad_cast", "a bad cast"); }
void __throw_bad_typeid() { se::Stop("std::bad_typeid", "typeid of null"); }
void __throw_logic_error(const char* s) { se::Stop("std::logic_error", s); }
void __throw_domain_error(const char* s) { se::Stop("std::domain_error", s); }
void __throw_invalid_argument(const char* s) { se::Stop("std::invalid_argument", s); }
void __throw_length_error(const char* s) { se::Stop("std::length_error", s); }
void __throw_out_of_range(const char* s) { se::Stop("std::out_of_range", s); }
// (The message's format is reported as it stands: its arguments are left out.)
void __throw_out_of_range_fmt(const char* format, ...) {
    se::Stop("std::out_of_range", format);
}
void __throw_runtime_error(const char* s) { se::Stop("std::runtime_error", s); }
void __throw_range_error(const char* s) { se::Stop("std::range_error", s); }
void __throw_overflow_error(const char* s) { se::Stop("std::overflow_error", s); }
void __throw_underflow_error(const char* s) { se::Stop("std::underflow_error", s); }
void __throw_system_error(int) {
    se::Stop("std::system_error", "a system call failed");
}
void __throw_bad_function_call() {
    se::Stop("std::bad_function_call", "an empty std::function was called");
}

}  // namespace std

extern "C" [[noreturn]] void __cxa_pure_virtual() {
    se::Stop("pure virtual function called", "an object used while it was built or destroyed");
}
extern "C" [[noreturn]] void __cxa_deleted_virtual() {
    se::Stop("deleted virtual function called", "");
}
