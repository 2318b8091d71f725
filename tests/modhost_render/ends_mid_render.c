/* ends_mid_render.c - defect: once the sample clock passes 1000 (after its first blocks), its
 * process function ends its own process in the way the environment variable ENDS_MID_RENDER
 * names: exit0, _exit0, exit3, abort, stack (an endless recursion), or a signal it raises
 * (SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1), saying so on stderr first. For
 * render's child process: however the plug-in ends it, the command reports a failure, with the
 * plug-in's last words, and leaves no file. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "defective_plugin.h"

static __attribute__((noinline)) int Deeper(int n) {
    volatile char room[4096];
    room[n % 4096] = (char)n;
    if (n > (1 << 30)) return n; /* never: the stack runs out first */
    return Deeper(n + 1) + room[(n * 7) % 4096];
}

static void EndHere(void) {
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
    if (strcmp(how, "stack") == 0) Deeper(0);
    for (i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (strcmp(how, kSignals[i].name) == 0) raise(kSignals[i].sig);
}

static const Pin *DefectivePins(int32_t *count) {
    static const Pin pins[] = {{DR_OUT, DT_FSAMPLE, "Out", 0}};
    *count = 1;
    return pins;
}
static void SE_CALL DefectiveProcess(void *object, int32_t start, int32_t count) {
    Defective *m = (Defective *)object;
    int32_t i;
    if (CallHost(m, HC_GET_SAMPLE_CLOCK, 0, 0, 0) > 1000) EndHere();
    for (i = 0; i < count; ++i) m->streams[0][start + i] = 0.5f;
}
static void SE_CALL DefectiveEvent(void *object, SEEvent *event) {
    (void)object;
    (void)event;
}
