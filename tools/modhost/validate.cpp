// validate.cpp - modhost validate (placeholder until the command lands).
#include <CLI/CLI.hpp>

#include "commands.h"

namespace modhost {

void AddValidateCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("validate", "not built yet");
    cmd->callback([status] { *status = Fail(kExitUsage, "validate is not built yet"); });
}

}  // namespace modhost
