// info.cpp - modhost info (placeholder until the command lands).
#include <CLI/CLI.hpp>

#include "commands.h"

namespace modhost {

void AddInfoCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("info", "not built yet");
    cmd->callback([status] { *status = Fail(kExitUsage, "info is not built yet"); });
}

}  // namespace modhost
