// modhost - describes, validates and renders plug-in modules as the host would drive them.
#include <CLI/CLI.hpp>

#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"modhost: describe, validate and render plug-in modules"};
    app.require_subcommand(1, 1);
    int status = modhost::kExitOk;
    modhost::AddInfoCommand(app, &status);
    modhost::AddValidateCommand(app, &status);
#ifdef MODHOST_HAVE_RENDER
    modhost::AddRenderCommand(app, &status);
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line, then the usage hint; CLI11's own exit codes are not ours.
        app.exit(e);
        return modhost::kExitUsage;
    }
    return status;
}
