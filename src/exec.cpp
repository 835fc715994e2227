// The tree interpreter: one entry through which every command tree runs.
//
// Every node gets an ENV_EXEC frame, so whatever the node changes (descriptors, scopes,
// temporary memory) is put back however the node ends: normally, by break/continue/return,
// or by an error unwinding through it.
#include "sh.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

int current_line;

namespace
{

// Loops catch break and continue; a loop that a break/continue must pass through to reach an
// outer one hands the unwind on.
enum loop_outcome { LOOP_NONE, LOOP_BREAK, LOOP_CONTINUE };

loop_outcome loop_catch(const unwind_exc &u, exec_env *frame)
{
    if ((u.reason != UNW_BREAK && u.reason != UNW_CONTIN) || (frame->flags & EF_BRKCONT_PASS))
        throw;
    return u.reason == UNW_BREAK ? LOOP_BREAK : LOOP_CONTINUE;
}

// Restores the frame as the current one after an unwind stopped at it, so that the loop can
// go on inside it.
void reenter(exec_env *frame)
{
    if (e != frame)
        internal_error("%s: unexpected %s type %d", "unwind", "loop", 0);
}

int run_for(tnode *t, unsigned flags, bool *xerrok, exec_env *frame)
{
    const char **list;
    if (t->assigns) {
        list = const_cast<const char **>(
            expand_argument_vector(t->assigns, XP_SPLIT | XP_GLOB | XP_TILDE));
    } else {
        list = e->scope->argv + 1;
    }
    int status = 0;
    for (; *list; list++) {
        tentry *vp = global(t->text);
        set_str(vp, *list, 0);
        try {
            status = execute(t->left, flags & XERRIGNORE, xerrok);
        } catch (const unwind_exc &u) {
            reenter(frame);
            if (loop_catch(u, frame) == LOOP_BREAK)
                return 0;
        }
    }
    return status;
}

int run_while(tnode *t, unsigned flags, bool *xerrok, exec_env *frame)
{
    int status = 0;
    bool until = t->kind == TUNTILLOOP;
    for (;;) {
        try {
            int cond = execute(t->left, XERRIGNORE, nullptr);
            if ((cond != 0) != until)
                break;
            status = execute(t->right, flags & XERRIGNORE, xerrok);
        } catch (const unwind_exc &u) {
            reenter(frame);
            if (loop_catch(u, frame) == LOOP_BREAK)
                return 0;
        }
        // The command loop frees each command's memory with reclaim_env; a loop body that
        // runs a million times must not keep what every pass expanded.
        reclaim_env();
    }
    return status;
}

int run_case(tnode *t, unsigned flags, bool *xerrok)
{
    const char *subject = expand_to_string(t->text, XP_SINGLE | XP_TILDE);
    int status = 0;
    bool falling = false;  // ;& : the next list runs without testing its patterns
    for (tnode *item = t->left; item; item = item->right) {
        bool run = falling;
        if (!run) {
            for (char **p = item->assigns; p && *p; p++) {
                field_list fl;
                field_list_init(&fl, 1);
                expand(*p, &fl, XP_PATTERN | XP_TILDE);
                if (fl.count && marked_match(subject, fl.items[0], false)) {
                    run = true;
                    break;
                }
            }
            if (run) {
                tentry *vp = global("VEX_MATCH");
                set_str(vp, subject, SS_RETURN_ERROR);
            }
        }
        if (!run)
            continue;
        status = execute(item->left, flags & XERRIGNORE, xerrok);
        int term = item->aux >> 8;
        if (term == '&')
            falling = true;
        else if (term == '|')
            falling = false;
        else
            break;
    }
    return status;
}

// Waits for one child; the status as $? shows it.
int wait_child(pid_t pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return 127;
    }
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return 0;
}

// Runs a tree in a forked child and, unless asked not to, waits for it.
// FIXME: the job table replaces this: process groups, background jobs, status reports.
pid_t fork_tree(tnode *t, unsigned flags, int in_fd, int out_fd, int close_fd)
{
    shf_flush(shl_stdout);
    shf_flush(shl_errout);
    pid_t pid = fork();
    if (pid < 0)
        shell_error(RPTW_SYSCALL1, "fork");
    if (pid)
        return pid;
    child_env_cleanup();
    try {
        if (close_fd >= 0)
            close(close_fd);
        if (in_fd >= 0 && in_fd != 0) {
            dup2(in_fd, 0);
            close(in_fd);
        }
        if (out_fd >= 0 && out_fd != 1) {
            dup2(out_fd, 1);
            close(out_fd);
        }
        flags = (flags | XREPLACE) & ~(XCHILD | XBACKGROUND | XPIPEOUT | XPIPEI);
        exit_status = execute(t, flags, nullptr);
        unwind(UNW_EXIT);
    } catch (...) {
    }
    // Only reached when an unwind found a catching frame the child inherited.
    shf_flush(shl_stdout);
    _exit(exit_status & 0xFF);
}

int run_in_child(tnode *t, unsigned flags)
{
    pid_t pid = fork_tree(t, flags, -1, -1, -1);
    if (flags & XBACKGROUND)
        return 0;
    return wait_child(pid);
}

// FIXME: the job table replaces this: one process group, PIPESTATUS, pipefail.
int run_pipeline(tnode *t, unsigned flags)
{
    pid_t pids[64];
    int npids = 0;
    int in_fd = -1;
    pid_t last = -1;
    for (tnode *n = t; n; n = n->kind == TPIPELINE ? n->right : nullptr) {
        tnode *cmd = n->kind == TPIPELINE ? n->left : n;
        int pair[2] = { -1, -1 };
        bool more = n->kind == TPIPELINE;
        if (more)
            open_pipe(pair);
        pid_t pid = fork_tree(cmd, flags, in_fd, pair[1], pair[0]);
        if (in_fd >= 0)
            close(in_fd);
        if (more)
            close(pair[1]);
        in_fd = pair[0];
        if (npids < 64)
            pids[npids++] = pid;
        else
            wait_child(pid);
        last = pid;
    }
    int status = 0;
    for (int i = 0; i < npids; i++) {
        int st = wait_child(pids[i]);
        if (pids[i] == last)
            status = st;
    }
    if (flags & (XBACKGROUND | XSUBST))
        return 0;
    return status;
}

// What the words of a timed command asked for; set while its words are read.
bool time_posix;
bool time_absent;

const char **time_options(const char **argv)
{
    for (; *argv && (*argv)[0] == '-' && (*argv)[1]; argv++) {
        if (!strcmp(*argv, "--")) {
            argv++;
            break;
        }
        if (strcmp(*argv, "-p"))
            shell_error(RPTW_SYNTAX, "%s: %s", "time", "unknown option");
        time_posix = true;
    }
    if (!*argv)
        time_absent = true;
    return argv;
}

struct time_sample {
    timeval real;
    rusage self;
    rusage children;
};

bool take_sample(time_sample *ts)
{
    gettimeofday(&ts->real, nullptr);
    return getrusage(RUSAGE_SELF, &ts->self) == 0 && getrusage(RUSAGE_CHILDREN, &ts->children) == 0;
}

long long usec(const timeval &tv)
{
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void print_time(long long us, const char *prefix, const char *suffix)
{
    long sec = static_cast<long>(us / 1000000);
    int hundredths = static_cast<int>(us % 1000000 / 10000);
    if (time_posix)
        shf_fprintf(shl_errout, "%s%*ld.%02d%s", prefix, 5, sec, hundredths, suffix);
    else
        shf_fprintf(shl_errout, "%s%*ldm%02d.%02ds%s", prefix, 5, sec / 60,
                    static_cast<int>(sec % 60), hundredths, suffix);
}

// FIXME: child times of pipelines that the job layer accumulates.
int run_timed(tnode *t, unsigned flags, bool *xerrok)
{
    time_sample before, after;
    if (!take_sample(&before)) {
        warn(RPTW_WARN_STR1, "time: getrusage");
        return 125;
    }
    time_posix = false;
    time_absent = !t->left;
    int status = 0;
    if (t->left)
        status = execute(t->left, (flags & ~XREPLACE) | XTIMED, xerrok);
    if (!take_sample(&after)) {
        warn(RPTW_WARN_STR1, "time: getrusage");
        return status;
    }
    long long user = usec(after.self.ru_utime) + usec(after.children.ru_utime);
    long long sys = usec(after.self.ru_stime) + usec(after.children.ru_stime);
    if (!time_absent) {
        user -= usec(before.self.ru_utime) + usec(before.children.ru_utime);
        sys -= usec(before.self.ru_stime) + usec(before.children.ru_stime);
        long long real = usec(after.real) - usec(before.real);
        print_time(real, time_posix ? "real " : "", time_posix ? "\n" : " real ");
    }
    print_time(user, time_posix ? "user " : "", time_posix ? "\n" : " user ");
    print_time(sys, time_posix ? "sys  " : "", time_posix ? "\n" : " system\n");
    shf_flush(shl_errout);
    return status;
}

[[noreturn]] void not_available(const char *what)
{
    shell_error(RPTW_SYNTAX, "%s: not available yet", what);
}

}  // namespace

int execute(tnode *t, unsigned flags, bool *xerrok)
{
    if (!t)
        return 0;
    static bool base_noted;
    if (!base_noted) {
        base_noted = true;
        note_stack_base();
    }
    bool local_xerrok = false;
    if (!xerrok)
        xerrok = &local_xerrok;

    if ((flags & XCHILD) && !(flags & XREPLACE) && t->kind != TPIPELINE)
        return run_in_child(t, flags & ~XTIMED);

    env_guard guard(ENV_EXEC);
    exec_env *frame = guard.frame();
    // FIXME: run pending traps here once the trap module exists.

    int status = 0;
    const char **argv = nullptr;
    tentry *cmd = nullptr;
    if (t->kind == TSIMPLE) {
        subst_exit_status = 0;
        current_line = t->line_no;
        argv = const_cast<const char **>(
            expand_argument_vector(t->words, t->aux | XP_SPLIT | XP_GLOB | XP_TILDE));
        if (flags & XTIMED)
            argv = time_options(argv);
        if (argv[0])
            cmd = find_command(argv[0], LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN);
    }
    if (t->redirs && t->redirs[0]) {
        // FIXME: redirections
        not_available("redirection");
    }

    switch (t->kind) {
        case TSIMPLE:
            status = run_simple_command(t, cmd, argv, flags & ~XTIMED, xerrok);
            break;
        case TSUBSHELL:
            status = execute(t->left, (flags & ~XTIMED) | XCHILD, xerrok);
            break;
        case TGROUP:
            status = execute(t->left, flags & XERRIGNORE, xerrok);
            break;
        case TSEQ:
            while (t->kind == TSEQ) {
                execute(t->left, flags & XERRIGNORE, nullptr);
                t = t->right;
                if (!t)
                    break;
            }
            status = execute(t, flags & XERRIGNORE, xerrok);
            break;
        case TANDIF:
        case TORIF:
            status = execute(t->left, XERRIGNORE, nullptr);
            if ((status == 0) == (t->kind == TANDIF)) {
                status = execute(t->right, flags & XERRIGNORE, xerrok);
            } else {
                flags |= XERRIGNORE;
                *xerrok = true;
            }
            break;
        case TNOT:
            status = !execute(t->right, XERRIGNORE, xerrok);
            flags |= XERRIGNORE;
            *xerrok = true;
            break;
        case TIFSTMT:
        case TELIF: {
            int cond = execute(t->left, XERRIGNORE, nullptr);
            tnode *body = t->right;
            if (body)
                status = execute(cond == 0 ? body->left : body->right, flags & XERRIGNORE, xerrok);
            break;
        }
        case TFORLOOP:
            frame->kind = ENV_LOOP;
            status = run_for(t, flags, xerrok, frame);
            frame->kind = ENV_EXEC;
            break;
        case TWHILELOOP:
        case TUNTILLOOP:
            frame->kind = ENV_LOOP;
            status = run_while(t, flags, xerrok, frame);
            frame->kind = ENV_EXEC;
            break;
        case TCASESTMT:
            status = run_case(t, flags, xerrok);
            break;
        case TFUNCDEF:
            status = define_function(t->text, t);
            break;
        case TPIPELINE:
            status = run_pipeline(t, flags & ~(XREPLACE | XTIMED));
            break;
        case TBACKGROUND:
            status =
                execute(t->left, (flags & ~(XREPLACE | XTIMED)) | XBACKGROUND | XCHILD, nullptr);
            break;
        case TTIMED:
            status = run_timed(t, flags, xerrok);
            break;
        case TCOND:
            // FIXME: the [[ ]] evaluator
            not_available("[[");
        case TSELECTLOOP:
            not_available("select");
        case TCOPROCESS:
            not_available("coprocess");
        case TCHILDRUN:
            exec_child(t);
        case TIFBODY:
        case TCASEITEM:
            break;
        default:
            internal_error("execute: bad node kind %d", t->kind);
    }

    exit_status = status & 0xFF;
    quit_env(nullptr);
    if (flags & XREPLACE)
        unwind(UNW_EXIT);
    if (status != 0 && !(flags & XERRIGNORE) && !*xerrok) {
        catch_signal(SIGERR_TRAP);
        if (opts[FERREXIT])
            unwind(UNW_ERREXIT);
    }
    return status;
}
