// std::string, compiled here with the library's own flags (std::wstring: se_runtime_wstring.cpp).
// The standard headers leave this class to a copy compiled into the C++ runtime, which comes
// with its exception support; this one uses the frame's new and delete (se_runtime_new.cpp) and
// stops where the runtime's would throw (se_runtime_stops.cpp).
#include <string>

template class std::basic_string<char>;
