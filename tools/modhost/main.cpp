// modhost - describes, validates, renders and measures plug-in modules as the host would drive them.
#include <CLI/CLI.hpp>

#include "bench/bench.h"
#include "core/core.h"
#include "info/info.h"
#include "render/render.h"
#include "validate/validate.h"
#ifdef MODHOST_HAVE_NEW
#include "new/new.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
// validate measures the process's memory across thousands of objects: freed memory must go
// back to the allocator, not into the sanitizer's quarantine.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=0"; }
#endif

// The commands, in the order --help lists them; each lives in a folder of its own.
static modhost::AddCommand* const kCommands[] = {
    modhost::AddInfoCommand, modhost::AddValidateCommand, modhost::AddRenderCommand, modhost::AddBenchCommand,
#ifdef MODHOST_HAVE_NEW
    modhost::AddNewCommand,
#endif
};

int main(int argc, char** argv) {
    modhost::PlainLineEnds();
    modhost::SetProgram(argv[0]);
    // A child of modhost's own is started as "modhost --child": its work comes on a pipe.
    std::vector<std::string> work;
    std::vector<char*> work_argv;
    if (modhost::TakeWork(argc, argv, &work)) {
        work_argv.push_back(argv[0]);
        for (std::string& w : work) work_argv.push_back(&w[0]);
        work_argv.push_back(nullptr);
        argc = int(work_argv.size()) - 1;
        argv = work_argv.data();
    }
    modhost::SetArguments(argc, argv);
    CLI::App app{"modhost: describe, validate, render and measure plug-in modules"};
    app.set_version_flag("--version", std::string("modhost ") + modhost::ModhostVersion(),
                         "Print the release version and exit");
    app.require_subcommand(1, 1);
    // Paths begin with "/" under Wine too: no "/option" spellings on Windows.
    app.allow_windows_style_options(false);
    int status = modhost::kExitOk;
    for (modhost::AddCommand* add : kCommands) add(app, &status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // One line; CLI11's own exit codes are not ours. A first word that names no command
        // is said to be one, not reported as a missing command.
        if (argc > 1 && argv[1][0] != '-') {
            bool known = false;
            std::string names;
            for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
                known = known || sub->get_name() == argv[1];
                names += (names.empty() ? "" : ", ") + sub->get_name();
            }
            if (!known)
                return modhost::Fail(modhost::kExitUsage,
                                     std::string("unknown command '") + argv[1] + "' (commands: " + names + ")");
        }
        return modhost::Fail(modhost::kExitUsage, std::string(e.what()) + " (--help shows the usage)");
    }
    return status;
}
