// The first phases of start-up: who the shell is, its memory, frames, variables and streams,
// and its tables. The unit tests and the fuzz targets set the shell up through these same
// functions, so they run in the order a started shell does.
#include "sh.h"

#include <cstring>

#include <unistd.h>

void start_identity(start_state *st, int argc, char **argv)
{
    procpid = shell_pid = getpid();
    eff_uid = geteuid();
    shell_pgrp = getpgrp();
    shell_ppid = getppid();

    static char vell_name[] = "vell";
    static char *default_argv[] = { vell_name, nullptr };
    if (argc < 1 || !argv[0]) {
        argv = default_argv;
        argc = 1;
    }
    st->argc = argc;
    st->argv = argv;
    shell_name = argv[0];
}

// The scratch variable record and the global scope come with the variables.
void start_core()
{
    set_char_classes(" \t\n");
    area_init(&perm_area);
    init_base_env();
    init_vars();
    init_std_streams();
    streams_ready = true;
}

// The builtin, keyword, alias and tracked-alias tables are static data; what is left is the
// name the shell was started under, the first look at the command line, and the tables that
// are filled at run time.
bool start_tables(start_state *st)
{
    const char *slash = strrchr(shell_name, '/');
    opts[FLOGIN] = shell_name[0] == '-' || (slash && slash[1] == '-');
    opts[FINHERIT_XTRACE] = opts[FNOHUP] = opts[FBRACEEXPAND] = 1;

    init_builtins();  // may point shell_name at a builtin's registered name

    if (!argv0_builtin) {
        if (parse_args(const_cast<const char **>(st->argv), OF_FIRSTTIME, nullptr) < 0)
            return false;
        const char *base = shell_base_name(shell_name);
        if (*base == 'r' || *base == 'R')
            st->restricted_by_name = true;
    }

    init_special_names();
    coproc = { -1, -1, -1, 0, 0, false };
    hist_create();
    // The terminal size is read when COLUMNS, LINES or the editor first want it.
    window_changed = 1;
    return true;
}
