// The command loop, and the nested loops of . scripts and strings run as commands.
#include "sh.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool traps_pending()
{
    return trap_pending;
}
static void run_pending_traps()
{
    run_traps(0);
}

// The parser and the lexer reset their token state at the start of every command; what
// an error leaves behind is the queue of here-documents still to be read.
static void reset_parser_after_error()
{
    heredoc_queue.count = 0;
}

static void report_job_changes()
{
    job_notify();
}
static bool stopped_jobs_refuse_exit()
{
    return stopped_or_running() != 0;
}

// A terminal that gave end of input once may give more lines: the source reads again,
// and its stream forgets the end it saw.
static void resume_input(input_source *s)
{
    s->kind = SRC_STDIN;
    if (s->u.stream)
        s->u.stream->flags &= ~SHF_EOF;
}

static bool is_end_of_input(const tnode *t)
{
    return t->kind == TIFBODY && !t->left && !t->right;
}

// Reads and runs commands until the end of s. Every command's memory lives in the loop's
// frame and is freed before the next command is read.
int shell(input_source *s, int mode)
{
    const bool tty = s->flags & SF_TTY;
    const bool interactive = mode == SHELL_TOPLEVEL && opts[FINTERACTIVE];
    int attempts = 13;  // ends of input with ignoreeof, over the whole life of this loop
    input_source *const saved_source = source;

    env_guard guard(mode == SHELL_EVAL ? ENV_EVAL : ENV_PARSE);
    if (mode == SHELL_EVAL)
        e->flags |= EF_IN_EVAL;
    if (interactive)
        really_exit = 0;
    bool ran = false;  // a text of only comments and blank lines sets no status: it gives 0
    if (mode == SHELL_TOPLEVEL)
        arm_alloc_failure();

    for (;;) {
        try {
            for (;;) {
                if (traps_pending())
                    run_pending_traps();
                if (!s->next) {
                    if (opts[FVERBOSE])
                        s->flags |= SF_ECHO;
                    else
                        s->flags &= static_cast<std::uint8_t>(~SF_ECHO);
                }
                if (interactive) {
                    report_job_changes();
                    set_prompt(0, s);
                }
                tnode *t = compile(s, true);
                if (interactive)
                    hist_command_complete();
                if (t) {
                    if (is_end_of_input(t)) {
                        if (tty && opts[FIGNOREEOF] && --attempts > 0) {
                            shell_printf("Use 'exit' to leave vell\n");
                            resume_input(s);
                        } else if (!tty || really_exit || !stopped_jobs_refuse_exit()) {
                            break;
                        } else {
                            really_exit = 1;
                            resume_input(s);
                        }
                    } else if ((s->flags & SF_SIMPLE_CMD) && t->kind == TSIMPLE) {
                        t->aux |= TAUX_RUN_IN_PLACE;
                    }
                    // noexec makes a script a syntax check; a terminal ignores it, or the
                    // user could never turn it off again.
                    if (!(opts[FNOEXEC] && !(s->flags & SF_TTY))) {
                        ran = true;
                        // A script read from standard input shares it with the commands it
                        // runs: they must find the input right behind the text parsed.
                        if (s->kind == SRC_STDIN && !(s->flags & SF_TTY) && s->u.stream)
                            shf_flush(s->u.stream);
                        exit_status = execute(t, 0, nullptr) & 0xFF;
                        if (!is_end_of_input(t) && interactive && really_exit)
                            really_exit = 0;
                    }
                }
                reclaim_env();
                if (traps_pending())
                    run_pending_traps();
            }
            source = saved_source;
            if (mode != SHELL_TOPLEVEL) {
                quit_env(nullptr);
                return ran ? exit_status & 0xFF : 0;
            }
            // What unwinding to this frame's own catch would do, without a throw: for a
            // short-lived shell the first exception costs more than the rest of its exit.
            int r = unwind_traps(UNW_EXIT);
            quit_env(nullptr);
            unwind(r);
        } catch (const unwind_exc &u) {
            const int r = u.reason;
            const bool survivable =
                r == UNW_ERROR || r == UNW_ERREXIT || r == UNW_INTR || r == UNW_SHELL;
            if (survivable && interactive) {
                // The interactive loop survives errors and interrupts: drop what was left
                // of the failed command's input and go on reading.
                if (r == UNW_INTR)
                    shell_printf("\n");
                source = s;
                if (opts[FIGNOREEOF] && s->kind == SRC_EOF && tty)
                    resume_input(s);
                reset_parser_after_error();
                s->start = s->cur = null_string;
                continue;
            }
            source = saved_source;
            quit_env(nullptr);
            if (survivable || r == UNW_RETURN || r == UNW_EXIT || r == UNW_LEAVE) {
                if (r == UNW_ERREXIT && mode == SHELL_EVAL)
                    return exit_status;
                unwind(r);
            }
            if (r == UNW_BREAK || r == UNW_CONTIN) {
                if (mode == SHELL_EVAL)
                    unwind(r);
                internal_error("%s: can't %s", "shell", r == UNW_BREAK ? "break" : "continue");
            }
            internal_error("%s: unexpected %s type %d", "unwind", "shell", r);
        }
    }
}

int source_file(const char *path, int argc, const char **argv, bool intr_ok)
{
    shf *f = shf_open(path, O_RDONLY, 0, SHF_HIGHFD | SHF_CLOEXEC);
    if (!f)
        return -1;
    // A directory opens, but reading it fails: that is no reason to end the shell.
    struct stat st;
    if (fstat(f->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        shf_close(f);
        errno = EISDIR;
        return -1;
    }
    scope_block *scope = e->scope;
    const char **old_argv = nullptr;
    int old_argc = 0;
    if (argv && scope) {
        old_argv = scope->argv;
        old_argc = scope->argc;
    }
    save_restore<input_source *> keep_source(source, source);
    input_source *s = nullptr;
    auto put_back_args = [&] {
        if (argv && scope) {
            scope->argv = old_argv;
            scope->argc = old_argc;
        }
    };
    // The stream is closed with the frame unless end of input already closed it.
    auto open_stream = [&]() -> shf * { return s && s->u.stream ? s->u.stream : nullptr; };

    env_guard guard(ENV_INCL);
    try {
        if (argv && scope) {
            scope->argv = argv;
            scope->argc = argc;
        }
        s = push_source(SRC_FILE, &e->area);
        s->u.stream = f;
        s->file_name = area_strdup(path, &e->area);
        s->next = source;
        source = s;
        int r = shell(s, SHELL_FRAME);
        quit_env(open_stream());
        put_back_args();
        return r & 0xFF;
    } catch (const unwind_exc &u) {
        if (!s)
            shf_close(f);
        quit_env(open_stream());
        put_back_args();
        switch (u.reason) {
            case UNW_EXIT:
            case UNW_SHELL:
            case UNW_LEAVE:
                unwind(u.reason);
            case UNW_RETURN:
            case UNW_ERROR:
            case UNW_ERREXIT:
                return exit_status & 0xFF;
            case UNW_INTR:
                if (intr_ok && (exit_status & 0xFF) != 143)
                    return 1;
                unwind(u.reason);
            default:
                internal_error("%s: unexpected %s type %d", "unwind", "source", u.reason);
        }
    }
}

int run_string(const char *text, int line)
{
    save_restore<input_source *> keep_source(source, source);
    exec_env *frame = e;
    input_source *s = push_string_source(SRC_STRING, text, &frame->area);
    s->line_no = line;
    int status = shell(s, SHELL_FRAME);
    // The frame may be that of a command that runs traps again and again (one that sends
    // its own signal), which must not pile up a source per run.
    if (e == frame)
        area_free(s, &frame->area);
    return status;
}

int tty_fd = -1;
bool tty_devtty;

int tty_open()
{
    if (tty_fd >= 0 && tty_devtty)
        return 0;
    int fd = open("/dev/tty", O_RDWR);
    bool devtty = fd >= 0;
    if (!devtty) {
        if (tty_fd >= 0)
            return 1;
        if (isatty(0))
            fd = 0;
        else if (isatty(2))
            fd = 2;
        else
            return 2;
    }
    int copy = fcntl(fd, F_DUPFD, NUFILE);
    if (copy < 0) {
        int err = errno;
        if (devtty)
            close(fd);
        errno = err;
        return 3;
    }
    if (fcntl(copy, F_SETFD, FD_CLOEXEC) < 0) {
        int err = errno;
        close(copy);
        if (devtty)
            close(fd);
        errno = err;
        return 4;
    }
    if (devtty)
        close(fd);
    if (tty_fd >= 0)
        close(tty_fd);
    tty_fd = copy;
    tty_devtty = devtty;
    errno = 0;
    return 0;
}
