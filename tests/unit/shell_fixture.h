// The shell set up for a test program by the phases of start-up that main runs, in main's
// order, each once per process. A program that needs less stops at an earlier phase; a later
// call goes on from where the last one stopped.
#pragma once

#include "sh.h"

#include <cstdlib>

enum class shell_phase {
    identity,  // process ids and the name "vell"
    core,      // character classes, memory, the base frame, variables, standard streams
    tables,    // builtins, special names, the history list, window size
};

inline void start_shell(shell_phase upto = shell_phase::tables)
{
    static char name[] = "vell";
    static char *argv[] = { name, nullptr };
    static start_state st;
    static int done = -1;
    for (int phase = done + 1; phase <= static_cast<int>(upto); phase++) {
        switch (static_cast<shell_phase>(phase)) {
            case shell_phase::identity:
                start_identity(&st, 1, argv);
                break;
            case shell_phase::core:
                start_core();
                break;
            case shell_phase::tables:
                if (!start_tables(&st))
                    std::abort();  // nothing on the command line to refuse
                break;
        }
        done = phase;
    }
}
