// The job table and process creation.
//
// Every process the shell starts belongs to a job. The SIGCHLD handler only records that a
// child changed state; the children are reaped into the table in the main flow: while
// waiting, before a new job is made, and when the wait builtin or a report looks at the
// table. So no table access ever races with a signal handler, and the handler neither
// allocates nor touches streams.
#include "sh.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <optional>
#include <ctime>

job *job_list;
job *last_job;
job *async_job;
pid_t async_pid;

coproc_rec coproc = { -1, -1, -1, 0, 0, false };

namespace
{

job *free_jobs;
proc *free_procs;
job *coproc_job;  // the newest coprocess, while its input is the shell's to write
int nzombies;
int age_counter;
bool jobs_ready;
volatile sig_atomic_t child_changed;

constexpr int MAX_ZOMBIES = 25;
constexpr int held_signals[] = { SIGINT, SIGQUIT, SIGTERM, SIGHUP };

void sigchld_seen(int)
{
    child_changed = 1;
}

}  // namespace

void jobs_init()
{
    if (jobs_ready)
        return;
    jobs_ready = true;
    init_traps();
    set_signal(&sigtraps[SIGCHLD], sigchld_seen, SS_INNER | SS_FORCE | SS_RESTORE_ORIG);
}

namespace
{

// Every forked child ends by unwinding to its catch point. The unwinder's caches are filled
// by its first use; filled once before the first fork, every child inherits them instead of
// filling its own. A shell that never forks does not pay for it.
void prepare_first_fork()
{
    static bool prepared;
    if (prepared)
        return;
    prepared = true;
    try {
        throw unwind_exc{ 0 };
    } catch (const unwind_exc &) {
    }
    // The same for the lazily bound calls a child makes first: bound here, they are bound in
    // every child too.
    if (write(-1, "", 0) < 0)
        errno = 0;
}

}  // namespace

namespace
{

// Through a pointer bound at start-up: a child calls it once and must not bind it itself.
void (*volatile exit_child)(int) = _exit;

// Exit status value of a process as $? shows it.
int proc_value(const proc *p)
{
    if (p->state == JS_EXITED)
        return WEXITSTATUS(p->status);
    if (p->state == JS_SIGNALLED) {
        int n = WTERMSIG(p->status);
        return n > 127 ? 255 : 128 + n;
    }
    return 0;
}

proc *new_proc()
{
    proc *p = free_procs;
    if (p)
        free_procs = p->next;
    else
        p = area_new<proc>(&perm_area);
    memset(p, 0, offsetof(proc, command) + 1);
    return p;
}

// The smallest positive number that no job in the list uses.
int free_job_number()
{
    int count = 0;
    for (job *j = job_list; j; j = j->next)
        count++;
    // Numbers above count + 1 cannot all be taken; mark the ones that are.
    bool small[64] = {};
    bool *used = small;
    if (count + 2 > 64)
        used = static_cast<bool *>(area_alloc(static_cast<size_t>(count) + 2, &e->area));
    memset(used, 0, static_cast<size_t>(count) + 2);
    for (job *j = job_list; j; j = j->next)
        if (j->number > 0 && j->number <= count + 1)
            used[j->number] = true;
    int n = 1;
    while (used[n])
        n++;
    if (used != small)
        area_free(used, &e->area);
    return n;
}

job *new_job()
{
    job *j = free_jobs;
    struct termios *modes = nullptr;
    if (j) {
        free_jobs = j->next;
        modes = j->saved_modes;
    } else {
        j = area_new<job>(&perm_area);
    }
    memset(j, 0, sizeof *j);
    j->saved_modes = modes;
    return j;
}

// Takes the job out of the list if it is there, then inserts it at the front or after the
// leading run of stopped jobs.
void put_job(job *j, bool front)
{
    job **pp = &job_list;
    for (; *pp; pp = &(*pp)->next)
        if (*pp == j) {
            *pp = j->next;
            break;
        }
    pp = &job_list;
    if (!front)
        while (*pp && (*pp)->state == JS_STOPPED)
            pp = &(*pp)->next;
    j->next = *pp;
    *pp = j;
}

void start_job(job *j)
{
    j->flags |= JF_STARTED;
    proc *p = j->procs;
    while (p && p->next)
        p = p->next;
    j->last_proc = p;
}

void make_zombie(job *j)
{
    j->number = -1;
    j->flags |= JF_ZOMBIE;
    nzombies++;
}

void set_async(job *j)
{
    if (async_job && (async_job->flags & (JF_ZOMBIE | JF_KNOWN)) == JF_ZOMBIE)
        remove_job(async_job, "async");
    if (!(j->flags & JF_STARTED)) {
        warn(RPTW_IWARN, "%s: %s", "j_async", "job not started");
        return;
    }
    async_job = j;
    async_pid = j->last_proc->pid;
    while (nzombies > MAX_ZOMBIES) {
        job *oldest = nullptr;
        for (job *k = job_list; k; k = k->next)
            if ((k->flags & JF_ZOMBIE) && k != async_job && (!oldest || k->age < oldest->age))
                oldest = k;
        if (!oldest) {
            if (!((async_job->flags & JF_ZOMBIE) && nzombies == 1))
                warn(RPTW_IWARN, "%s: bad nzombie (%d)", "j_async", nzombies);
            nzombies = 0;
            break;
        }
        remove_job(oldest, "zombie");
    }
}

// Adds what a finished process used. The figures come with its wait status, so no separate
// reading of the children's totals is needed per process.
// What every process the job layer reaped used, in microseconds.
long long reaped_user_us, reaped_sys_us;

void add_times(job *j, const rusage *ru)
{
    reaped_user_us += static_cast<long long>(ru->ru_utime.tv_sec) * 1000000 + ru->ru_utime.tv_usec;
    reaped_sys_us += static_cast<long long>(ru->ru_stime.tv_sec) * 1000000 + ru->ru_stime.tv_usec;
    long us = j->user_usec + ru->ru_utime.tv_usec;
    long ss = j->sys_usec + ru->ru_stime.tv_usec;
    j->user_sec += ru->ru_utime.tv_sec + us / 1000000;
    j->sys_sec += ru->ru_stime.tv_sec + ss / 1000000;
    j->user_usec = us % 1000000;
    j->sys_usec = ss % 1000000;
}

void print_job(job *j, int format, shf *sh);

// Brings a job's state up to date after one of its processes changed.
void check_job(job *j)
{
    int state = JS_RUNNING;
    for (proc *p = j->procs; p; p = p->next) {
        if (p->state == JS_RUNNING)
            return;
        if (p->state > state)
            state = p->state;
    }
    j->state = state;
    j->status = proc_value(j->last_proc);
    if (state == JS_EXITED || state == JS_SIGNALLED) {
        if (j == coproc_job) {
            coproc_job = nullptr;
            coproc_write_close(coproc.write);
        }
        if (j->coproc_gen && j->coproc_gen == coproc.job) {
            if (--coproc.njobs == 0)
                coproc_readw_close(coproc.read);
        }
    }
    j->flags |= JF_CHANGED;
    if (opts[FMONITOR] == 1 && !(j->flags & JF_SUBST)) {
        if (state == JS_STOPPED)
            put_job(j, true);
        if (opts[FNOTIFY] && (j->flags & (JF_WAITING | JF_WAIT_NOTIFY)) != JF_WAITING) {
            ed_yield();
            print_job(j, 2, shl_errout);
            shf_flush(shl_errout);
            if (!(j->flags & JF_WAITING) && state != JS_STOPPED)
                remove_job(j, "notify");
        }
    } else if (!(j->flags & (JF_WAITING | JF_FOREGROUND)) && state != JS_STOPPED) {
        if (j == async_job || (j->flags & JF_KNOWN))
            make_zombie(j);
        else
            remove_job(j, "checkjob");
    }
}

// Records one wait status. Returns false for a pid no job owns.
bool record_status(pid_t pid, int status, const rusage *ru)
{
    for (job *j = job_list; j; j = j->next) {
        for (proc *p = j->procs; p; p = p->next) {
            if (p->pid != pid)
                continue;
            // A stopped process reports what it used so far; only its end counts.
            if (!WIFSTOPPED(status) && !WIFCONTINUED(status))
                add_times(j, ru);
            p->status = status;
            if (WIFSTOPPED(status)) {
                p->state = JS_STOPPED;
            } else if (WIFCONTINUED(status)) {
                p->state = JS_RUNNING;
                j->state = JS_RUNNING;
                return true;
            } else {
                p->state = WIFEXITED(status) ? JS_EXITED : JS_SIGNALLED;
            }
            if (!(j->flags & JF_STARTED)) {
                warn(RPTW_IWARN, "check_job: job started (flags 0x%X)", j->flags);
                return true;
            }
            check_job(j);
            return true;
        }
    }
    return false;
}

// A job between its first fork and its start may not be examined: its later processes do
// not exist yet.
bool job_being_built()
{
    for (job *j = job_list; j; j = j->next)
        if (!(j->flags & JF_STARTED) && j->parent == procpid)
            return true;
    return false;
}

// Started jobs that nobody waits for, whose changes the handler may have announced.
bool unwaited_jobs()
{
    for (job *j = job_list; j; j = j->next)
        if ((j->flags & (JF_STARTED | JF_WAITING)) == JF_STARTED && j->state != JS_EXITED &&
            j->state != JS_SIGNALLED)
            return true;
    return false;
}

const char *signal_text(int sig)
{
    if (sig >= 1 && sig < SIGERR_TRAP) {
        return signal_mess(sig);
    }
    return nullptr;
}

// The status text of a process for a report.
const char *state_text(const proc *p, int format, char *buf, size_t size)
{
    switch (p->state) {
        case JS_RUNNING:
            return "Running";
        case JS_EXITED:
            if (format == 1)
                return "";
            if (WEXITSTATUS(p->status)) {
                shf_snprintf(buf, static_cast<ssize_t>(size), "Done (%d)", WEXITSTATUS(p->status));
                return buf;
            }
            return "Done";
        case JS_SIGNALLED: {
            int sig = WTERMSIG(p->status);
            if (format == 1 && (sig == SIGINT || sig == SIGPIPE) && !WCOREDUMP(p->status))
                return "";
            const char *t = signal_text(sig);
            return t ? t : "Signalled";
        }
        default: {
            const char *t = signal_text(WSTOPSIG(p->status));
            return t ? t : "Stopped";
        }
    }
}

bool same_group(const proc *a, const proc *b)
{
    return a->state == b->state && a->status == b->status;
}

bool dumped(const proc *p)
{
    return p->state == JS_SIGNALLED && WCOREDUMP(p->status);
}

// To the job's group, or to each of its processes when it has none.
int send_signal(job *j, int sig)
{
    if (j->pgrp)
        return killpg(j->pgrp, sig);
    int r = 0;
    for (proc *p = j->procs; p; p = p->next)
        if (p->pid > 0 && kill(p->pid, sig) < 0)
            r = -1;
    return r;
}

// Formats: 1 short, 2 medium, 3 long, 4 process group.
void print_job(job *j, int format, shf *sh)
{
    if (format == 4) {
        shf_fprintf(sh, "%d\n", static_cast<int>(j->pgrp ? j->pgrp : j->last_proc->pid));
        return;
    }
    j->flags &= ~JF_CHANGED;
    char mark = j == job_list ? '+' : (job_list && j == job_list->next ? '-' : ' ');
    const char *cont = j->number <= 10 ? "\n      " : "\n       ";
    bool printed = false;
    char buf[32];
    for (proc *p = j->procs; p;) {
        const char *text = state_text(p, format, buf, sizeof buf);
        proc *q = p->next;
        if (format == 1) {
            while (q && same_group(p, q))
                q = q->next;
            if (*text) {
                shf_puts(text, sh);
                if (dumped(p))
                    shf_puts(" (core dumped)", sh);
                shf_putc(' ', sh);
                printed = true;
            }
            p = q;
            continue;
        }
        if (p == j->procs)
            shf_fprintf(sh, "[%d] %c ", j->number, mark);
        else
            shf_puts(cont, sh);
        if (format == 3)
            shf_fprintf(sh, "%5d ", static_cast<int>(p->pid));
        shf_fprintf(sh, "%-20s %s", text, p->command);
        if (q)
            shf_puts(" |", sh);
        if (dumped(p))
            shf_puts(" (core dumped)", sh);
        printed = true;
        while (q && same_group(p, q)) {
            if (format == 2) {
                shf_fprintf(sh, " %s", q->command);
            } else {
                shf_puts(cont, sh);
                shf_fprintf(sh, "%5d %-20s %s", static_cast<int>(q->pid), "", q->command);
            }
            if (q->next)
                shf_puts(" |", sh);
            q = q->next;
        }
        p = q;
    }
    if (printed)
        shf_putc('\n', sh);
}

void fill_pipestatus(job *j)
{
    constexpr std::uint32_t PS_FLAGS =
        VF_RDONLY | VF_UNSIGNED | VF_INTEGER | VF_ARRAY | VF_ISSET | VF_DEFINED;
    tentry *vp = global("PIPESTATUS");
    free_elements(vp);
    if ((vp->flags & (VF_ALLOC | VF_INTEGER)) == VF_ALLOC)
        area_free(vp->val.str, vp->area);
    vp->flags = PS_FLAGS;
    vp->type = 10;
    vp->val.i = 0;
    std::uint32_t i = 0;
    for (proc *p = j->procs; p; p = p->next, i++) {
        tentry *el = element(vp, i);
        el->flags = i ? PS_FLAGS | VF_ELEMENT : PS_FLAGS;
        el->type = 10;
        el->val.i = proc_value(p);
    }
}

// The command text of a process: the tree on one line, in visible form, cut to the field.
void set_command_text(proc *p, tnode *t)
{
    char tree_text[244];
    {
        // A listing shows command names as they were typed.
        save_restore<bool> plain(tree_listing, true);
        format_tree(tree_text, sizeof tree_text, "%T", t);
    }
    shf fixed;
    shf_sopen(p->command, PROC_COMMAND_SIZE, SHF_WRITE, &fixed);
    put_visible(&fixed, tree_text, false);
    char *end = shf_sclose(&fixed);
    (void)end;
    size_t n = strlen(p->command);
    while (n &&
           (p->command[n - 1] == ' ' || p->command[n - 1] == '\t' || p->command[n - 1] == '\n'))
        n--;
    p->command[n] = '\0';
}

// Set in a forked child while it runs its command (see leave_replaced).
bool child_ends_directly;
[[noreturn]] void end_child(int died_of);

// The child's side of exchild: never returns into the parent's frames. Its own catch point
// sits on the frame it inherited, so ending it does not free memory it shares with the
// parent copy-on-write: releasing the parent's command tree and variables page by page
// would cost more than the fork.
[[noreturn]] void run_child(tnode *t, unsigned flags, job *j, const sigset_t *mask)
{
    int died_of = 0;
    try {
        if (flags & XCOPROCESS)
            coproc_cleanup(false);
        // Only the shell that started the coprocess sees it end and closes its copy of the
        // write side; a copy held here would keep the reader from ever seeing the end.
        if (coproc.readw >= 0) {
            close(coproc.readw);
            coproc.readw = -1;
        }
        child_env_cleanup();
        new_env(ENV_ERRH);
        bool background = flags & XBACKGROUND;
        // The parent's traps go first: forgetting a trap installs the shell's own catcher,
        // which must not undo the dispositions set up for the child below.
        clear_traps();
        forget_running_traps();
        if (opts[FMONITOR] == 1 && !(flags & XSUBST))
            job_child_signals();
        if (opts[FBGNICE] && background)
            (void)!nice(4);
        if (background && opts[FMONITOR] != 1) {
            set_signal(&sigtraps[SIGINT], SIG_IGN, SS_FORCE | SS_RESTORE_IGN);
            set_signal(&sigtraps[SIGQUIT], SIG_IGN, SS_FORCE | SS_RESTORE_IGN);
            if (!(flags & (XPIPEI | XCOPROCESS))) {
                int fd = open("/dev/null", O_RDONLY);
                if (fd > 0) {
                    dup2(fd, 0);
                    close(fd);
                }
            }
        }
        remove_job(j, "child");
        nzombies = 0;
        tty_child_forget();
        opts[FINTERACTIVE] = 0;
        opts[FMONITOR] = 0;
        sigprocmask(SIG_SETMASK, mask, nullptr);
        child_ends_directly = true;
        execute(t, XREPLACE | (flags & XERRIGNORE), nullptr);
        if (t->kind != TPIPELINE) {
            warn(RPTW_IWARN, "%s: %s", "exchild", "execute() returned");
            print_tree(shl_errout, 0, "%s: tried to execute {\n\t%T\n}\n", "exchild", t);
            shf_flush(shl_errout);
        }
        unwind_traps(UNW_LEAVE);
    } catch (const unwind_exc &u) {
        died_of = u.reason == UNW_INTR ? (exit_status & 0xFF) - 128 : 0;
    } catch (...) {
    }
    end_child(died_of);
}

}  // namespace

// A command that took the place of a forked child ends the child here: its EXIT trap runs,
// and the process ends without unwinding the frames, which belong to a process that is
// about to go. Anywhere else the end unwinds to the frame that ends the shell.
[[noreturn]] void leave_replaced()
{
    if (!child_ends_directly)
        unwind(UNW_EXIT);
    try {
        unwind_traps(UNW_EXIT);
    } catch (const unwind_exc &u) {
        end_child(u.reason == UNW_INTR ? (exit_status & 0xFF) - 128 : 0);
    } catch (...) {
    }
    end_child(0);
}

namespace
{

[[noreturn]] void end_child(int died_of)
{
    shf_flush(shl_stdout);
    shf_flush(shl_errout);
    remove_all_temps();
    if (died_of > 0 && died_of < NSIG) {
        // Ended by a signal (one that came before its program took over, say): the child
        // dies of it, so that the shell waiting for it sees and reports the signal.
        signal(died_of, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, died_of);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        raise(died_of);
    }
    exit_child(exit_status & 0xFF);
    _exit(exit_status & 0xFF);
}

// A redirection the child carries out itself: open `path` (or take descriptor `from`, or
// close when both are unset) onto `fd`.
struct planned_redir {
    const char *path;
    int oflags;
    int from;
    int fd;
    const io_redir *src;  // as written, with its expanded target, for a report
    const char *target;
};

// A scope of its own for the values a program start needs; gone however the start ends.
struct scope_guard {
    scope_guard() { push_scope(); }
    ~scope_guard() { pop_scope(); }
    scope_guard(const scope_guard &) = delete;
    scope_guard &operator=(const scope_guard &) = delete;
};

// What a child needs to start a program, prepared by the parent: between the fork and the
// exec the child only makes system calls on these values.
struct exec_plan {
    const char *path;
    char **argv;
    char **envp;
    int to_default[NSIG_TRAPS];  // dispositions the program must not inherit
    int to_ignore[NSIG_TRAPS];
    int self_dup[16];  // descriptors passed on although marked close-on-exec
    planned_redir redirs[8];
    int ndefault, nignore, nself, nredir;
    int close_fd;
};

// A forked child whose redirection failed reports it as the simple command would have, and
// ends with the status of a failed redirection.
[[noreturn]] void finish_failed_redirection(const planned_redir *r, int err)
{
    try {
        procpid = getpid();
        child_env_cleanup();
        errno = err;
        if (r->path) {
            warn(RPTW_WARN_STR2, r->path,
                 (r->src->flags & IO_KIND_MASK) == IO_IN ? "open" : "create");
        } else {
            io_redir shown = *r->src;
            shown.target = const_cast<char *>(r->target);
            shown.flags |= IO_TARGET_TEXT;
            char buf[256];
            format_tree(buf, sizeof buf, "%R", &shown);
            size_t n = strlen(buf);
            while (n && buf[n - 1] == ' ')
                buf[--n] = '\0';
            warn_errno(RPTW_WARN_SYS_POS, err, "%s %s", "can't finish (dup) redirection", buf);
        }
    } catch (...) {
    }
    shf_flush(shl_errout);
    _exit(1);
}

// A forked child whose program did not start: it runs the file as a script or reports why
// it cannot run, as the child of an ordinary fork does at that point.
[[noreturn]] void finish_failed_start(const exec_plan *plan)
{
    try {
        procpid = getpid();
        child_env_cleanup();
        tnode *run = new_tnode(TCHILDRUN);
        run->text = const_cast<char *>(plan->path);
        run->words = plan->argv;
        exec_child(run);
    } catch (...) {
    }
    shf_flush(shl_errout);
    _exit(exit_status & 0xFF);
}

// Starts the program of a plan in a child that shares the shell's memory until its program
// takes over, so neither side pays for copied page tables or copy-on-write faults. The child
// runs on the parent's stack and makes only system calls; a signal that reaches it before
// the exec finds the shell's handler told to leave the shared memory alone (the child has
// its own disposition table; the parent's is untouched). Returns the pid, or -1 with the
// start's error in *err.
//
// With `own_copy` the child is an ordinary fork instead, so the shell goes on at once (the
// next element of a pipeline starts while this one's program loads); such a child finishes a
// failed start itself, as any child of the shell would.
__attribute__((noinline)) pid_t start_planned(const exec_plan *plan, volatile int *err,
                                              bool own_copy)
{
    sigset_t all, old_mask, none;
    sigfillset(&all);
    sigemptyset(&none);
    sigprocmask(SIG_BLOCK, &all, &old_mask);
    *err = 0;
    spawn_in_progress = 1;
    pid_t pid = own_copy ? fork() : vfork();
    if (pid == 0) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_DFL;
        for (int k = 0; k < plan->ndefault; k++)
            sigaction(plan->to_default[k], &sa, nullptr);
        sa.sa_handler = SIG_IGN;
        for (int k = 0; k < plan->nignore; k++)
            sigaction(plan->to_ignore[k], &sa, nullptr);
        if (plan->close_fd >= 0)
            close(plan->close_fd);
        for (int k = 0; k < plan->nredir; k++) {
            const planned_redir &r = plan->redirs[k];
            int from = r.path ? open(r.path, r.oflags, 0666) : r.from;
            bool ok = !r.path || from >= 0;
            if (ok && from < 0)
                close(r.fd);
            else if (ok && from != r.fd) {
                ok = dup2(from, r.fd) >= 0;
                if (r.path)
                    close(from);
            }
            if (!ok) {
                if (own_copy)
                    finish_failed_redirection(&r, errno);
                goto failed;
            }
        }
        for (int k = 0; k < plan->nself; k++)
            fcntl(plan->self_dup[k], F_SETFD, 0);
        // The shell runs with an empty signal mask, and so do the programs it starts.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(plan->path, plan->argv, plan->envp);
    failed:
        if (own_copy)
            finish_failed_start(plan);
        *err = errno ? errno : ENOEXEC;
        _exit(127);
    }
    if (pid < 0)
        *err = errno;
    spawn_in_progress = 0;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return pid;
}

// A pipeline element or a substitution that is a plain program: when expanding its words
// and redirections can change nothing in the shell, the shell does it itself and the child
// only starts the program, as for a simple command run by the shell. Anything out of the
// ordinary (a builtin or function, a here-document, noclobber, tracing, an error to report)
// is left to an ordinary child.
bool plan_stage(tnode *t, exec_plan *plan)
{
    if (!shortcut_possible(t, ROUTE_SPAWN))
        return false;
    plan->nredir = 0;
    if (t->redirs) {
        for (io_redir **rp = t->redirs; *rp; rp++) {
            io_redir *r = *rp;
            unsigned kind = r->flags & IO_KIND_MASK;
            if (kind == IO_HEREDOC || opts[FTALKING_I] || !inert_word(r->target) ||
                plan->nredir == static_cast<int>(std::size(plan->redirs)))
                return false;
            if (kind == IO_OUT && opts[FNOCLOBBER] && !(r->flags & IO_FORCE))
                return false;
            planned_redir &pr = plan->redirs[plan->nredir++];
            pr.fd = r->fd;
            pr.path = nullptr;
            pr.from = -1;
            pr.src = r;
            const char *target = expand_one_string(r->target, XP_TILDE);
            pr.target = target;
            if (kind == IO_DUPFD) {
                if (!strcmp(target, "-"))
                    continue;
                const char *msg = nullptr;
                if (!ctype(target[0], CC_DIGIT) ||
                    (pr.from = check_fd(target, (r->flags & IO_DUP_IN) ? R_OK : W_OK, &msg)) < 0 ||
                    pr.from == r->fd)
                    return false;
                continue;
            }
            pr.path = target;
            pr.oflags = kind == IO_IN      ? O_RDONLY
                        : kind == IO_OUT   ? O_WRONLY | O_CREAT | O_TRUNC
                        : kind == IO_INOUT ? O_RDWR | O_CREAT
                                           : O_WRONLY | O_APPEND | O_CREAT;
        }
    }
    char **argv = expand_argument_vector(t->words, XP_SPLIT | XP_GLOB | XP_TILDE);
    if (!argv[0])
        return false;
    command_choice c =
        choose_command(argv[0], LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN | LOOKUP_PATH);
    if (shortcut_route(c, argv, ROUTE_SPAWN) != ROUTE_SPAWN)
        return false;
    plan->path = c.cmd->val.path;
    plan->argv = argv;
    return true;
}

// A program run straight from a simple command needs none of the shell in the child.
// Returns the pid, or -1 when the ordinary fork must do it (the program could not be
// started: the fork then reports why, or runs the file as a script).
pid_t spawn_program(tnode *t, unsigned flags, int close_fd)
{
    if ((flags & (XBACKGROUND | XCOPROCESS)) || opts[FMONITOR] == 1)
        return -1;
    bool stage = t->kind == TSIMPLE && (flags & (XPIPEI | XPIPEOUT));
    if (t->kind != TCHILDRUN && !stage)
        return -1;
    exec_plan plan;
    plan.ndefault = plan.nignore = plan.nself = plan.nredir = 0;
    for (int i = 1; i < SIGERR_TRAP; i++) {
        const trap_rec *r = &sigtraps[i];
        bool ignored = r->handler_now == SIG_IGN;
        if ((r->flags & TF_EXEC_IGN) && !ignored)
            plan.to_ignore[plan.nignore++] = i;
        else if (ignored && (r->flags & TF_EXEC_DFL))
            plan.to_default[plan.ndefault++] = i;
        // A caught signal needs nothing: exec sets it to its default, and until then the
        // handler sees that it runs in the child.
    }
    tnode *cmd = t->left;
    if (!stage && !opts[FPOSIX] && !opts[FSH] && cmd && cmd->redirs) {
        for (io_redir **rp = cmd->redirs; *rp; rp++)
            if ((*rp)->flags & IO_SELF_DUP) {
                if (plan.nself == static_cast<int>(std::size(plan.self_dup)))
                    return -1;
                plan.self_dup[plan.nself++] = (*rp)->fd;
            }
    }
    plan.close_fd = close_fd >= 0 && (flags & XCLOSECHILD) ? close_fd : -1;
    std::optional<scope_guard> scope;
    if (stage) {
        if (!plan_stage(t, &plan))
            return -1;
        // The program's $_ is its path, as for any program the shell runs.
        scope.emplace();
        tentry *us = local("_", false);
        us->flags |= VF_EXPORT;
        env_touch(us);
        set_str(us, plan.path, SS_RETURN_ERROR);
    } else {
        plan.path = t->text;
        plan.argv = t->words;
    }
    plan.envp = build_environment();
    volatile int err = 0;
    // A pipeline element whose output another one reads need not hold the shell up while
    // its program loads.
    bool own_copy = stage && (flags & XPIPEOUT) && !(flags & XSUBST);
    pid_t pid = start_planned(&plan, &err, own_copy);
    if (pid < 0)
        return -1;
    if (err) {
        // The child is gone already; its status is nobody's business but this call's.
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

}  // namespace

void remove_job(job *j, const char *reason)
{
    job **pp = &job_list;
    while (*pp && *pp != j)
        pp = &(*pp)->next;
    if (!*pp) {
        warn(RPTW_IWARN, "remove_job: job %s (%s)", "not found", reason);
        return;
    }
    *pp = j->next;
    proc *p = j->procs;
    while (p) {
        proc *next = p->next;
        p->next = free_procs;
        free_procs = p;
        p = next;
    }
    if ((j->flags & JF_ZOMBIE) && j->parent == procpid)
        nzombies--;
    j->next = free_jobs;
    free_jobs = j;
    if (last_job == j)
        last_job = nullptr;
    if (async_job == j)
        async_job = nullptr;
    if (coproc_job == j)
        coproc_job = nullptr;
}

void reap_children()
{
    child_changed = 0;
    if (!jobs_ready || job_being_built())
        return;
    int status;
    pid_t pid;
    rusage ru;
    while ((pid = wait4(-1, &status, WNOHANG | WUNTRACED | WCONTINUED, &ru)) > 0)
        record_status(pid, status, &ru);
}

int wait_input_or_child(int fd, const struct timespec *timeout)
{
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    // With SIGCHLD held, a child that ends from here on cuts the wait short: none can end
    // unseen between the look at the flag and the wait.
    if (child_changed) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        reap_children();
        return 0;
    }
    sigset_t during = old;
    sigdelset(&during, SIGCHLD);
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    int r = pselect(fd + 1, &fds, nullptr, nullptr, timeout, &during);
    int err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (r > 0)
        return 1;
    if (r == 0)
        return 2;
    if (err == EINTR && child_changed && !intr_pending && !fatal_pending) {
        reap_children();
        return 0;
    }
    errno = err;
    return -1;
}

void reaped_times(long long *user_us, long long *sys_us)
{
    *user_us = reaped_user_us;
    *sys_us = reaped_sys_us;
}

bool children_changed()
{
    return child_changed;
}

void mark_known()
{
    if (async_job)
        async_job->flags |= JF_KNOWN;
}

void start_substitution_job()
{
    if (last_job) {
        last_job->flags |= JF_WAITING;
        start_job(last_job);
    }
}

static int started(job *j, proc *p, unsigned flags, bool pipestatus);

int exchild(tnode *t, unsigned flags, bool *xerrok, int close_fd)
{
    bool pipestatus = flags & XPIPESTATUS;
    flags &= ~XPIPESTATUS;
    if (flags & XREPLACE)
        return execute(t, flags & (XREPLACE | XERRIGNORE), xerrok);
    jobs_init();
    if (child_changed && !(flags & XPIPEI) && unwaited_jobs())
        reap_children();

    proc *p;
    try {
        p = new_proc();
    } catch (const unwind_exc &) {
        // The pipeline's earlier elements run already in a job that can never be completed:
        // they go as on a failed fork.
        if ((flags & XPIPEI) && last_job) {
            for (proc *q = last_job->procs; q; q = q->next)
                if (q->pid > 0)
                    kill(q->pid, SIGKILL);
            remove_job(last_job, "fork failed");
        }
        throw;
    }
    job *j;
    if (flags & XPIPEI) {
        j = last_job;
        if (!j)
            internal_error("exchild: XPIPEI and no last_job - pid %ld", static_cast<long>(procpid));
        proc **pp = &j->procs;
        while (*pp)
            pp = &(*pp)->next;
        *pp = p;
    } else {
        j = new_job();
        j->number = free_job_number();
        if (flags & XSUBST)
            j->flags = JF_SUBST;
        else if (!(flags & XBACKGROUND))
            j->flags = JF_FOREGROUND | JF_USE_MODES;
        j->parent = procpid;
        j->age = ++age_counter;
        j->procs = p;
        last_job = j;
        put_job(j, false);
    }
    // A process that never came to be leaves no job behind: an error (out of memory) before
    // the fork takes the job out again as a failed fork does, or waiting for it would find a
    // process of no number.
    auto unstarted = [j] {
        for (proc *q = j->procs; q; q = q->next)
            if (q->pid > 0)
                kill(q->pid, SIGKILL);
        remove_job(j, "fork failed");
    };
    pid_t pid;
    try {
        // Only a job that job control or a listing can show needs its text: a foreground job
        // of a shell without job control is waited for at once and never listed.
        if (opts[FMONITOR] == 1 || !(j->flags & (JF_FOREGROUND | JF_SUBST)) || (flags & XCOPROCESS))
            set_command_text(p, t);
        else
            p->command[0] = '\0';

        // Output still buffered would be written by both processes.
        shf_flush(shl_stdout);
        shf_flush(shl_errout);
        pid = spawn_program(t, flags, close_fd);
        if (pid <= 0)
            prepare_first_fork();
    } catch (const unwind_exc &) {
        unstarted();
        throw;
    }
    if (pid > 0) {
        // The program runs already: the parent's part of the fork is all that is left.
        random_reseed_later(static_cast<std::uint32_t>(pid));
        p->pid = pid;
        if (close_fd != -1 && (flags & XCLOSEPARENT))
            close(close_fd);
        return started(j, p, flags, pipestatus);
    }
    // A signal meant for the child that arrives before the child has cleared the parent's
    // traps would be forgotten with them; held back, it reaches the child afterwards.
    sigset_t held, old_mask;
    sigemptyset(&held);
    for (int sig : held_signals)
        sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &old_mask);
    int delay = 1;
    for (int attempt = 1;; attempt++) {
        pid = fork();
        if (pid >= 0 || errno != EAGAIN || attempt == 6 || intr_pending)
            break;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        sleep(static_cast<unsigned>(delay));
        sigprocmask(SIG_BLOCK, &held, nullptr);
        delay *= 2;
    }
    int fork_errno = errno;
    if (pid != 0)
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    random_reseed_later(static_cast<std::uint32_t>(pid));
    if (pid < 0) {
        for (proc *q = j->procs; q; q = q->next)
            if (q->pid > 0)
                kill(q->pid, SIGKILL);
        remove_job(j, "fork failed");
        errno = fork_errno;
        shell_error_opt_errno(RPTW_SYSCALL1 & ~RPT_STR_MASK, "can't fork - try again");
    }

    p->pid = pid ? pid : getpid();
    if (!pid) {
        procpid = p->pid;
        funsub_depth = 0;  // a child's exit ends the child, whatever it was started from
    }
    if (opts[FMONITOR] == 1 && !(flags & XSUBST)) {
        bool leader = false;
        if (!j->pgrp) {
            j->pgrp = p->pid;
            leader = true;
        }
        setpgid(p->pid, j->pgrp);
        if (leader && tty_control && !(flags & XBACKGROUND))
            tcsetpgrp(tty_fd, j->pgrp);
    }
    if (close_fd != -1) {
        if ((pid && (flags & XCLOSEPARENT)) || (!pid && (flags & XCLOSECHILD)))
            close(close_fd);
    }
    if (!pid)
        run_child(t, flags, j, &old_mask);
    return started(j, p, flags, pipestatus);
}

// The parent's side once the process of p exists.
static int started(job *j, proc *p, unsigned flags, bool pipestatus)
{
    (void)p;
    if (flags & XPIPEOUT)
        return 0;
    start_job(j);
    if (flags & XCOPROCESS) {
        j->coproc_gen = coproc.job;
        coproc.njobs++;
        coproc_job = j;
    }
    if (flags & XBACKGROUND) {
        set_async(j);
        if (opts[FINTERACTIVE]) {
            shf_fprintf(shl_errout, "[%d]", j->number);
            for (proc *q = j->procs; q; q = q->next)
                shf_fprintf(shl_errout, " %d", static_cast<int>(q->pid));
            shf_putc('\n', shl_errout);
            shf_flush(shl_errout);
        }
        return 0;
    }
    return wait_job(j, pipestatus ? JW_PIPESTATUS : 0, "jw:last proc");
}

int wait_job(job *j, unsigned flags, const char *reason)
{
    j->flags |= JF_WAITING;
    if (flags & JW_ASYNC_NOTIFY)
        j->flags |= JF_WAIT_NOTIFY;
    while (j->state == JS_RUNNING ||
           (j->state == JS_STOPPED && !(opts[FMONITOR] == 1 && !(flags & JW_STOPPED_WAIT)))) {
        // A signal caught while an earlier wait reaped a child must not wait for this one.
        if ((flags & JW_INTERRUPT) && pending_signal()) {
            j->flags &= ~(JF_WAITING | JF_WAIT_NOTIFY);
            return -pending_signal();
        }
        int status;
        rusage ru;
        pid_t pid = wait4(-1, &status, WUNTRACED | WCONTINUED, &ru);
        if (pid > 0) {
            record_status(pid, status, &ru);
            continue;
        }
        if (errno == ECHILD) {
            // Someone else reaped our processes; nothing more will be heard of them.
            for (proc *q = j->procs; q; q = q->next)
                if (q->state == JS_RUNNING) {
                    q->state = JS_EXITED;
                    q->status = 0;
                }
            check_job(j);
            break;
        }
        if (errno != EINTR)
            break;
        if ((flags & JW_INTERRUPT) && pending_signal()) {
            j->flags &= ~(JF_WAITING | JF_WAIT_NOTIFY);
            return -pending_signal();
        }
        if (fatal_pending) {
            // The job is not being waited for while the shell ends because of the signal.
            const unsigned waiting = j->flags & (JF_WAITING | JF_WAIT_NOTIFY);
            j->flags &= ~waiting;
            run_traps(TF_FATAL);
            j->flags |= waiting;
        }
    }
    if (j->flags & JF_FOREGROUND) {
        j->flags &= ~(JF_FOREGROUND | JF_WAITING | JF_WAIT_NOTIFY);
        bool stopped = j->state == JS_STOPPED;
        if (opts[FMONITOR] == 1 && tty_control && j->pgrp) {
            if (stopped) {
                // A job that moved the terminal to a group of its own gets it back there.
                pid_t g = tcgetpgrp(tty_fd);
                if (g >= 0) {
                    j->saved_pgrp = g;
                    j->flags |= JF_SAVED_GROUP;
                }
            }
            if (tcsetpgrp(tty_fd, shell_pgrp) < 0)
                warn(RPTW_WARN_SYS, "%s tcsetpgrp(%d, %ld)", "wait", tty_fd,
                     static_cast<long>(shell_pgrp));
            if (stopped)
                tty_save_job_modes(j);
        }
        if (tty_modes_valid()) {
            // A program that ended well may have set the terminal up on purpose (stty).
            if (j->state == JS_EXITED && j->status == 0 && (j->flags & JF_USE_MODES)) {
                tty_save_shell_modes();
            } else {
                tty_set_shell_modes(true);
                if (stopped)
                    j->flags &= ~JF_USE_MODES;
            }
        }
        if (opts[FMONITOR] == 1 && j->state == JS_SIGNALLED) {
            int sig = WTERMSIG(j->last_proc->status);
            if (sig >= 1 && sig < SIGERR_TRAP && (sigtraps[sig].flags & TF_TTY_INTR))
                catch_signal(sig);
        }
    } else {
        j->flags &= ~(JF_WAITING | JF_WAIT_NOTIFY);
    }
    int status = j->status;
    if (flags & JW_PIPESTATUS)
        fill_pipestatus(j);
    if (opts[FPIPEFAIL]) {
        for (proc *q = j->procs; q; q = q->next)
            if (int v = proc_value(q))
                status = v;
    }
    bool stopped = j->state == JS_STOPPED;
    if (!(flags & JW_ASYNC_NOTIFY) && !(stopped && opts[FMONITOR] == 1)) {
        print_job(j, 1, shl_errout);
        shf_flush(shl_errout);
    }
    if (!stopped && (opts[FMONITOR] != 1 || !(flags & JW_ASYNC_NOTIFY)))
        remove_job(j, reason);
    return status;
}

int wait_last()
{
    if (!last_job) {
        warn(RPTW_WARN_STR2N, "waitlast", "no last job");
        return 125;
    }
    if (!(last_job->flags & JF_STARTED)) {
        warn(RPTW_IWARN | RPT_STR2, "waitlast", "not started");
        return 125;
    }
    return wait_job(last_job, 0, "waitlast");
}

void job_shutdown()
{
    jobs_init();
    reap_children();
    bool sent = false;
    bool top = procpid == shell_pid;
    bool login_hup = opts[FLOGIN] && !opts[FNOHUP];
    for (job *j = job_list; j; j = j->next) {
        if (j->parent != procpid || !(j->flags & JF_STARTED))
            continue;
        bool stopped = j->state == JS_STOPPED;
        bool running = j->state == JS_RUNNING && ((j->flags & JF_FOREGROUND) || (login_hup && top));
        if (!stopped && !running)
            continue;
        send_signal(j, SIGHUP);
        if (stopped)
            send_signal(j, SIGCONT);
        sent = true;
    }
    if (sent) {
        // A second for them to go; every child that changes state cuts a plain sleep short.
        timespec left{ 1, 0 };
        while (nanosleep(&left, &left) < 0 && errno == EINTR)
            ;
        reap_children();
    }
    job_notify();
    if (top && tty_orig_pgrp >= 0 && tty_control) {
        // The group the shell came from gets the terminal and the shell back.
        if (tcsetpgrp(tty_fd, tty_orig_pgrp) < 0)
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_exit", "tcsetpgrp");
        if (setpgid(0, tty_orig_pgrp) < 0)
            warn(RPTW_WARN_SYS, "%s: %s failed", "j_exit", "setpgid");
        tty_orig_pgrp = -1;
    }
    if (opts[FMONITOR] == 1)
        job_control(false);
}

// The tree interpreter's frame for the pipeline holds the saved 0 and 1.
int exec_pipeline(tnode *t, unsigned flags)
{
    frame_save_fd(0);
    frame_save_fd(1);
    flags = (flags & ~(XREPLACE | XTIMED)) | XCHILD;
    for (; t->kind == TPIPELINE; t = t->right) {
        // The write end is on 1 before the fork and the child closes the read end, so no
        // element ever holds a stray end; only where 0 or 1 were closed could an end land
        // on them and must be moved out of the way.
        int pair[2];
        if (pipe2(pair, O_CLOEXEC) < 0)
            shell_error_opt_errno(RPTW_SYSCALL1, "pipe");
        if (pair[0] <= 1 || pair[1] <= 1) {
            close_pipe(pair);
            open_pipe(pair);
        }
        dup2_or_error(pair[1], 1, false);
        close(pair[1]);
        try {
            exchild(t->left, flags | XPIPEOUT | XCLOSECHILD, nullptr, pair[0]);
        } catch (const unwind_exc &) {
            close(pair[0]);
            throw;
        }
        dup2_or_error(pair[0], 0, false);
        close(pair[0]);
        flags |= XPIPEI;
    }
    frame_restore_fd(1);
    int status = exchild(t, flags | XCLOSEPARENT | XPIPESTATUS, nullptr, 0);
    if (flags & (XBACKGROUND | XSUBST))
        return 0;
    return status;
}

int coproc_fd(int mode, const char **message)
{
    int fd = (mode & R_OK) ? coproc.read : coproc.write;
    if (fd < 0) {
        if (message)
            *message = "no coprocess";
        errno = EBADF;
    }
    return fd;
}

void coproc_readw_close(int fd)
{
    if (coproc.readw >= 0 && coproc.read >= 0 && fd == coproc.read) {
        close(coproc.readw);
        coproc.readw = -1;
    }
}

void coproc_read_close(int fd)
{
    if (coproc.read >= 0 && fd == coproc.read) {
        coproc_readw_close(fd);
        close(coproc.read);
        coproc.read = -1;
        coproc.nonblocking = false;
    }
}

void coproc_read_shared()
{
    if (coproc.read >= 0 && coproc.nonblocking) {
        int fl = fcntl(coproc.read, F_GETFL);
        if (fl >= 0)
            fcntl(coproc.read, F_SETFL, fl & ~O_NONBLOCK);
        coproc.nonblocking = false;
    }
}

void coproc_write_close(int fd)
{
    if (coproc.write >= 0 && fd == coproc.write) {
        close(coproc.write);
        coproc.write = -1;
    }
}

void coproc_cleanup(bool reuse)
{
    if (!reuse || coproc.read < 0 || coproc.readw < 0) {
        if (coproc.read >= 0) {
            close(coproc.read);
            coproc.read = -1;
            coproc.nonblocking = false;
        }
        if (coproc.readw >= 0) {
            close(coproc.readw);
            coproc.readw = -1;
        }
    }
    if (coproc.write >= 0) {
        close(coproc.write);
        coproc.write = -1;
    }
}

int exec_coprocess(tnode *t, unsigned flags)
{
    exec_env *frame = e;
    frame->kind = ENV_ERRH;
    try {
        // A job still reaped as running keeps the pipe: the check must see the latest state.
        reap_children();
        if (coproc_job && coproc.write >= 0)
            shell_error(RPTW_SYNTAX, "coprocess already exists");
        coproc_cleanup(true);
        frame_save_fd(0);
        frame_save_fd(1);
        int pair[2];
        open_pipe(pair);
        dup2_or_error(pair[0], 0, false);
        close(pair[0]);
        coproc.write = pair[1];
        coproc_job = nullptr;
        if (coproc.readw >= 0) {
            dup2_or_error(coproc.readw, 1, false);
        } else {
            open_pipe(pair);
            coproc.read = pair[0];
            // Only the read builtin reads this end. Not blocking, an empty pipe sends it to
            // wait for input and for the coprocess's end at once (see read).
            int fl = fcntl(coproc.read, F_GETFL);
            coproc.nonblocking = fl >= 0 && fcntl(coproc.read, F_SETFL, fl | O_NONBLOCK) == 0;
            dup2_or_error(pair[1], 1, false);
            coproc.readw = pair[1];
            coproc.job++;
            coproc.njobs = 0;
        }
    } catch (const unwind_exc &) {
        frame->kind = ENV_EXEC;
        throw;
    }
    frame->kind = ENV_EXEC;
    flags = (flags & ~(XREPLACE | XTIMED)) | XBACKGROUND | XCHILD | XCOPROCESS | XCLOSECHILD;
    exchild(t->left, flags, nullptr, coproc.readw);
    return 0;
}

namespace
{

constexpr const char *lookup_messages[] = { "no such job", "ambiguous",
                                            "argument must be %job or process id" };

// The job a spec names: a process id or process group, or %, %%, %+, %-, %n, %?text, %text.
job *lookup_job(const char *spec, int *err)
{
    int n;
    *err = 0;
    if (*spec >= '0' && *spec <= '9' && get_number(spec, &n)) {
        for (job *j = job_list; j; j = j->next)
            if (j->last_proc && j->last_proc->pid == n)
                return j;
        for (job *j = job_list; j; j = j->next)
            if (j->pgrp == n)
                return j;
        return nullptr;
    }
    if (*spec != '%') {
        *err = 2;
        return nullptr;
    }
    const char *s = spec + 1;
    if (!*s || !strcmp(s, "%") || !strcmp(s, "+"))
        return job_list;
    if (!strcmp(s, "-"))
        return job_list ? job_list->next : nullptr;
    if (*s >= '0' && *s <= '9') {
        if (!get_number(s, &n)) {
            *err = 2;
            return nullptr;
        }
        for (job *j = job_list; j; j = j->next)
            if (j->number == n)
                return j;
        return nullptr;
    }
    bool contains = *s == '?';
    if (contains)
        s++;
    size_t len = strlen(s);
    job *found = nullptr;
    for (job *j = job_list; j; j = j->next) {
        bool match = false;
        if (contains) {
            for (proc *p = j->procs; p && !match; p = p->next)
                match = strstr(p->command, s) != nullptr;
        } else {
            match = j->procs && !strncmp(j->procs->command, s, len);
        }
        if (!match)
            continue;
        if (found) {
            *err = 1;
            return nullptr;
        }
        found = j;
    }
    return found;
}

const char **after_dashdash(const char **wp)
{
    wp++;
    if (*wp && !strcmp(*wp, "--"))
        wp++;
    return wp;
}

bool finished(const job *j)
{
    return j->state == JS_EXITED || j->state == JS_SIGNALLED;
}

void remove_marked(const char *reason)
{
    for (job *j = job_list, *next; j; j = next) {
        next = j->next;
        if (j->flags & JF_REMOVE)
            remove_job(j, reason);
    }
}

// The job a builtin's spec names, or none after the builtin error.
job *find_job(const char *spec)
{
    int err;
    job *j = lookup_job(spec, &err);
    if (!j)
        builtin_error("%s: %s", spec, lookup_messages[err]);
    return j;
}

}  // namespace

void job_notify()
{
    jobs_init();
    reap_children();
    for (job *j = job_list; j; j = j->next) {
        if (opts[FMONITOR] == 1 && (j->flags & JF_CHANGED))
            print_job(j, 2, shl_errout);
        if (finished(j))
            j->flags |= JF_REMOVE;
    }
    for (job *j = job_list, *next; j; j = next) {
        next = j->next;
        if (!(j->flags & JF_REMOVE))
            continue;
        if (j == async_job || (j->flags & JF_KNOWN)) {
            // Kept for $! and wait; reported once is enough.
            j->flags &= ~JF_REMOVE;
            if (!(j->flags & JF_ZOMBIE))
                make_zombie(j);
        } else {
            remove_job(j, "notify");
        }
    }
    shf_flush(shl_errout);
}

int list_jobs(const char *spec, int selector, int only_changed)
{
    int format = selector == 0 ? 2 : selector == 1 ? 3 : 4;
    if (spec) {
        job *j = find_job(spec);
        if (!j)
            return 1;
        print_job(j, format, shl_stdout);
        if (finished(j))
            j->flags |= JF_REMOVE;
    } else {
        for (job *j = job_list; j; j = j->next) {
            if (((j->flags & JF_ZOMBIE) && only_changed >= 0) ||
                (only_changed > 0 && !(j->flags & JF_CHANGED)))
                continue;
            print_job(j, format, shl_stdout);
            if (finished(j))
                j->flags |= JF_REMOVE;
        }
    }
    remove_marked("jobs");
    return 0;
}

int resume_job(const char *spec, bool background)
{
    job *j = find_job(spec);
    if (!j)
        return 1;
    if (!j->pgrp) {
        builtin_error("job not job-controlled");
        return 1;
    }
    if (background)
        shf_fprintf(shl_stdout, "[%d] ", j->number);
    bool running = false;
    for (proc *p = j->procs; p; p = p->next) {
        if (p->state == JS_STOPPED) {
            p->state = JS_RUNNING;
            p->status = 0;
        }
        if (p->state == JS_RUNNING)
            running = true;
        shf_puts(p->command, shl_stdout);
        if (p->next)
            shf_puts(" | ", shl_stdout);
    }
    shf_putc('\n', shl_stdout);
    shf_flush(shl_stdout);
    if (running)
        j->state = JS_RUNNING;
    put_job(j, false);
    if (background) {
        set_async(j);
    } else {
        if (running && tty_control) {
            if (j->flags & JF_SAVED_MODES)
                tty_set_job_modes(j);
            pid_t g = (j->flags & JF_SAVED_GROUP) ? j->saved_pgrp : j->pgrp;
            if (tcsetpgrp(tty_fd, g) < 0) {
                int err = errno;
                if (tty_modes_valid())
                    tty_set_shell_modes(false);
                builtin_error("%s tcsetpgrp(%d, %ld): %s", "first", tty_fd, static_cast<long>(g),
                              error_text(err));
                return 1;
            }
        }
        j->flags = (j->flags | JF_FOREGROUND) & ~JF_KNOWN;
        if (async_job == j)
            async_job = nullptr;
    }
    if (running && killpg(j->pgrp, SIGCONT) < 0) {
        int err = errno;
        if (!background) {
            j->flags &= ~JF_FOREGROUND;
            if (tty_control) {
                if (tty_modes_valid())
                    tty_set_shell_modes(false);
                if (tcsetpgrp(tty_fd, shell_pgrp) < 0)
                    warn(RPTW_WARN_SYS, "%s tcsetpgrp(%d, %ld)", "second", tty_fd,
                         static_cast<long>(shell_pgrp));
            }
        }
        builtin_error("%s %s: %s", "can't continue job", spec, error_text(err));
        return 1;
    }
    if (background)
        return 0;
    if (tty_control)
        j->flags &= ~(JF_SAVED_MODES | JF_SAVED_GROUP);
    return wait_job(j, 0, "jw:resume");
}

int kill_job(const char *spec, int sig)
{
    jobs_init();
    reap_children();
    job *j = find_job(spec);
    if (!j)
        return 1;
    int r;
    if (j->pgrp) {
        if (j->state == JS_STOPPED && (sig == SIGHUP || sig == SIGTERM))
            killpg(j->pgrp, SIGCONT);
        r = killpg(j->pgrp, sig);
    } else {
        r = send_signal(j, sig);
    }
    if (r < 0) {
        builtin_error("%s: %s", spec, error_text(errno));
        return 1;
    }
    return 0;
}

int wait_for(const char *spec, int *sig_status)
{
    job *j = nullptr;
    unsigned flags = JW_INTERRUPT;
    if (spec) {
        int err;
        j = lookup_job(spec, &err);
        if (!j) {
            if (err)
                builtin_error("%s: %s", spec, lookup_messages[err]);
            return -1;
        }
        if (j->parent != procpid)
            return -1;
    } else {
        for (job *k = job_list; k && !j; k = k->next)
            if (k->parent == procpid && k->state == JS_RUNNING)
                j = k;
        if (!j)
            return -1;
        flags |= JW_ASYNC_NOTIFY;
    }
    int r = wait_job(j, flags, "jw:waitfor");
    if (r < 0) {
        *sig_status = 128 - r > 255 ? 255 : 128 - r;
        return -1;
    }
    return r;
}

int stopped_or_running()
{
    jobs_init();
    reap_children();
    bool stopped = false, running = false;
    bool may_run = opts[FLOGIN] && !opts[FNOHUP] && procpid == shell_pid;
    for (job *j = job_list; j; j = j->next) {
        if (j->parent != procpid || !(j->flags & JF_STARTED))
            continue;
        if (j->state == JS_STOPPED)
            stopped = true;
        else if (j->state == JS_RUNNING && may_run)
            running = true;
    }
    if (!stopped && !running)
        return 0;
    shf_fprintf(shl_errout, "You have %s%s%s jobs\n", stopped ? "stopped" : "",
                stopped && running ? " and " : "", running ? "running" : "");
    shf_flush(shl_errout);
    return 1;
}

int c_wait(const char **wp)
{
    jobs_init();
    reap_children();
    const char **args = after_dashdash(wp);
    int sig = 0;
    if (!*args) {
        // Every running job of this shell, one after the other.
        while (wait_for(nullptr, &sig) >= 0)
            ;
        if (sig)
            return sig;
        for (job *j = job_list, *next; j; j = next) {
            next = j->next;
            if ((j->flags & JF_ZOMBIE) && j->parent == procpid)
                remove_job(j, "wait");
        }
        return 0;
    }
    int status = 0;
    for (; *args; args++) {
        sig = 0;
        int r = wait_for(*args, &sig);
        status = r >= 0 ? r : sig ? sig : 127;
    }
    return status;
}

int c_jobs(const char **wp)
{
    jobs_init();
    reap_children();
    int selector = 0, only_changed = 0;
    int i = 1;
    for (; wp[i] && wp[i][0] == '-' && wp[i][1]; i++) {
        if (!strcmp(wp[i], "--")) {
            i++;
            break;
        }
        for (const char *o = wp[i] + 1; *o; o++) {
            if (*o == 'l')
                selector = 1;
            else if (*o == 'p')
                selector = 2;
            else if (*o == 'n')
                only_changed = 1;
            else if (*o == 'z')
                only_changed = -1;
            else {
                builtin_error("%s: %s", wp[i], "unknown option");
                return 1;
            }
        }
    }
    if (!wp[i])
        return list_jobs(nullptr, selector, only_changed);
    int status = 0;
    for (; wp[i]; i++)
        if (list_jobs(wp[i], selector, only_changed))
            status = 1;
    return status;
}

int c_fg(const char **wp)
{
    jobs_init();
    reap_children();
    bool background = !strcmp(wp[0], "bg");
    if (opts[FMONITOR] != 1) {
        builtin_error("job control not enabled");
        return 1;
    }
    const char **args = after_dashdash(wp);
    static const char *const current[] = { "%%", nullptr };
    if (!*args)
        args = const_cast<const char **>(current);
    int status = 0;
    bool failed = false;
    for (; *args; args++) {
        int r = resume_job(*args, background);
        if (background)
            failed |= r != 0;
        else
            status = r;
    }
    if (background)
        return failed ? 1 : 0;
    return opts[FPOSIX] ? 0 : status;
}

void put_visible(shf *sh, const char *text, bool backslash)
{
    bool utf8 = opts[FUTF8_MODE] == 1;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text); *s;) {
        unsigned c = *s;
        if (utf8 && c >= 0x80) {
            std::uint32_t code;
            int n = utf8_seq_decode(&code, reinterpret_cast<const char *>(s));
            if (n < 0) {
                shf_fprintf(sh, "\\x%02X", c);
                s++;
            } else if (code < 0xA0) {
                shf_putc('^', sh);
                shf_putc('+', sh);
                shf_putc(static_cast<int>((code & 0x7F) ^ 0x40), sh);
                s += n;
            } else {
                shf_write(reinterpret_cast<const char *>(s), n, sh);
                s += n;
            }
            continue;
        }
        s++;
        if (c < 0x20 || c == 0x7F) {
            shf_putc('^', sh);
            shf_putc(static_cast<int>(c ^ 0x40), sh);
        } else if (c >= 0x80 && !ctype(static_cast<int>(c), CC_PRINT)) {
            shf_putc('^', sh);
            shf_putc('!', sh);
            shf_putc(static_cast<int>((c & 0x7F) ^ 0x40), sh);
        } else {
            if (backslash && (c == '^' || c == '\\'))
                shf_putc('\\', sh);
            shf_putc(static_cast<int>(c), sh);
        }
    }
}
