// render.cpp - modhost render (placeholder until the command lands).
#include <CLI/CLI.hpp>

#include "commands.h"

namespace modhost {

void AddRenderCommand(CLI::App& app, int* status) {
    auto* cmd = app.add_subcommand("render", "not built yet");
    cmd->callback([status] { *status = Fail(kExitUsage, "render is not built yet"); });
}

}  // namespace modhost
