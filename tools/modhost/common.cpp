// common.cpp - what every command shares: error lines and loading a plug-in.
#include <stdio.h>

#include "commands.h"

namespace modhost {

int Fail(int status, const std::string& message) {
    fprintf(stderr, "modhost: %s\n", message.c_str());
    return status;
}

std::unique_ptr<sehost::Library> LoadPlugin(const std::string& path, int* status) {
    sehost::LoadError error = sehost::LoadError::None;
    std::string message;
    auto library = sehost::Library::Open(path, &error, &message);
    if (library) return library;
    switch (error) {
        case sehost::LoadError::NoSuchFile: *status = kExitNoFile; break;
        case sehost::LoadError::NotSharedLibrary:
        case sehost::LoadError::WrongArchitecture:
        case sehost::LoadError::MissingEntryPoint: *status = kExitNotPlugin; break;
        default: *status = kExitNotPlugin; break;
    }
    Fail(*status, message);
    return nullptr;
}

}  // namespace modhost
