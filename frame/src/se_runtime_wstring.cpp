// std::wstring, compiled here with the library's own flags, as std::string is in
// se_runtime_string.cpp (a file of its own, so that a library gets it only when it uses it).
#include <string>

template class std::basic_string<wchar_t>;
