/* ends_mid_render.c - defect: once the sample clock passes 1000 (after its first blocks), its
 * process function ends its own process in the way the environment variable ENDS_MID_RENDER
 * names: exit0, _exit0, exit3, abort, or a signal it raises
 * (SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1), saying so on stderr first. For
 * render's child process: however the plug-in ends it, the command reports a failure, with the
 * plug-in's last words, and leaves no file. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "mid_render_defect.h"

static void Defect(void) {
    static const struct {
        const char *name;
        int sig;
    } kSignals[] = {{"SIGHUP", SIGHUP},   {"SIGQUIT", SIGQUIT}, {"SIGPIPE", SIGPIPE},
                    {"SIGXFSZ", SIGXFSZ}, {"SIGALRM", SIGALRM}, {"SIGUSR1", SIGUSR1}};
    const char *how = getenv("ENDS_MID_RENDER");
    size_t i;
    if (!how) return;
    fprintf(stderr, "ends_mid_render: %s\n", how);
    if (strcmp(how, "exit0") == 0) exit(0);
    if (strcmp(how, "_exit0") == 0) _exit(0);
    if (strcmp(how, "exit3") == 0) exit(3);
    if (strcmp(how, "abort") == 0) abort();
    for (i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (strcmp(how, kSignals[i].name) == 0) raise(kSignals[i].sig);
}
