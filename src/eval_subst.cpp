// Command and value substitution: $(...), backquotes, ${ list;} and ${|list;}.
//
// $(...) runs in a child whose output comes through a pipe; ${ list;} runs in the shell
// itself with its output captured in an unlinked temporary file; ${|list;} runs in the
// shell and yields the value its local REPLY ends with.
#include "sh.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

// A word whose expansion can change nothing in the shell: text, quotes and plain parameter
// references ($name, ${name}, $1, $@, ...) to parameters whose value is not made when read
// (RANDOM, SECONDS, BASHPID and the like differ between a child and the shell).
bool inert_word(const char *wp)
{
    for (;;) {
        switch (static_cast<unsigned char>(*wp++)) {
            case WD_END:
                return true;
            case WD_LIT:
            case WD_QLIT:
                wp++;
                break;
            case WD_DQ_OPEN:
            case WD_DQ_CLOSE:
                break;
            case WD_PARAM_OPEN: {
                const char *name = ++wp;  // past the kind byte
                wp += strlen(wp) + 1;
                if (static_cast<unsigned char>(*wp) != WD_PARAM_CLOSE)
                    return false;  // an operator, a subscript or a length
                wp += 2;
                if (name[0] && !name[1] && strchr("@*#?$!-0123456789", name[0]))
                    break;
                if (!is_name(name) || special_index_of(name))
                    return false;
                tentry *vp = lookup(name, false);
                if (vp && (vp->flags & VF_NAMEREF))
                    return false;
                break;
            }
            default:
                return false;
        }
    }
}

namespace
{

// Puts descriptor 1 back however the substitution ends.
struct stdout_swap {
    int saved;
    explicit stdout_swap(int fd)
    {
        shf_flush(shl_stdout);
        // One call where save_fd needs two: this runs once per substitution.
        saved = fcntl(1, F_DUPFD_CLOEXEC, NUFILE);
        if (saved < 0 && errno != EBADF)
            saved = save_fd(1);
        if (fd != 1)
            dup2_or_error(fd, 1, false);
    }
    void restore()
    {
        if (saved == -2)
            return;
        shf_flush(shl_stdout);
        restore_fd(1, saved);
        saved = -2;
    }
    ~stdout_swap() { restore(); }
    stdout_swap(const stdout_swap &) = delete;
    stdout_swap &operator=(const stdout_swap &) = delete;
};

// Everything the descriptor yields, NUL bytes dropped, trailing newlines removed.
char *read_output(int fd)
{
    xstring xs;
    char *wp = xs_init(&xs, 256, &e->area);
    for (;;) {
        wp = xs_check(&xs, wp, 4096);
        ssize_t n = read(fd, wp, static_cast<size_t>(xs.end - wp));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        char *end = wp + n;
        char *nul = static_cast<char *>(memchr(wp, '\0', static_cast<size_t>(n)));
        if (nul) {
            char *d = nul;
            for (char *s = nul; s < end; s++)
                if (*s)
                    *d++ = *s;
            end = d;
        }
        wp = end;
    }
    while (wp > xs.beg && wp[-1] == '\n')
        wp--;
    *wp = '\0';
    return xs.beg;
}

char *strip_newlines(char *s)
{
    size_t n = strlen(s);
    while (n && s[n - 1] == '\n')
        n--;
    s[n] = '\0';
    return s;
}

// $(<file) and $(<<word ...): no process at all.
char *short_form(io_redir *r)
{
    unsigned kind = r->flags & IO_KIND_MASK;
    if (kind == IO_IN) {
        const char *path = expand_to_string(r->target, XP_TILDE);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            unsigned flags = 0x8800 | (opts[FINTERACTIVE] ? RPT_POSITION : 0);
            warn(flags, path, "can't open $(<...) file");
            subst_exit_status = 1;
            return null_string;
        }
        char *v = read_output(fd);
        close(fd);
        return v;
    }
    if (kind == IO_HEREDOC) {
        char *v = here_document_string(r);
        if (!v) {
            subst_exit_status = 1;
            return null_string;
        }
        char *copy = strip_newlines(area_strdup(v, &e->area));
        area_free(v, &perm_area);
        return copy;
    }
    char buf[256];
    format_tree(buf, sizeof buf, "%R", r);
    size_t n = strlen(buf);
    while (n && buf[n - 1] == ' ')
        buf[--n] = '\0';
    shell_error(RPTW_NAME1, "funny $()-command", buf);
}

tnode *parse_text(int code, const char *text)
{
    save_restore<std::uint8_t> keep_utf8(opts[FUTF8_MODE], opts[FUTF8_MODE]);
    save_restore<input_source *> keep(source, source);
    input_source *s = push_string_source(SRC_STRING, text, &e->area);
    return compile(s, code == WD_BQ_CMDSUB || code == WD_RAW_FUNCSUB);
}

// A pipe whose read end is at 10 or above, both ends close-on-exec.
void output_pipe(int pair[2])
{
    if (pipe2(pair, O_CLOEXEC) < 0)
        shell_error_opt_errno(RPTW_SYSCALL1, "pipe");
    if (pair[0] < NUFILE) {
        int fd = fcntl(pair[0], F_DUPFD_CLOEXEC, NUFILE);
        if (fd < 0) {
            int err = errno;
            close(pair[0]);
            close(pair[1]);
            errno = err;
            shell_error_opt_errno(RPTW_SYSCALL1, "pipe");
        }
        close(pair[0]);
        pair[0] = fd;
    }
}

// $(echo ...), $(print ...) and $(printf ...) over inert words: nothing the command does can be
// seen outside it, so it runs in the shell itself with its output kept in memory, exactly as a
// child would have written it into the pipe. Returns false (having run nothing) for any
// other command.
bool builtin_output(tnode *t, char **value)
{
    // A name that is not plain text, or longer than theirs, is none of them.
    char name[8];
    if (t->kind != TSIMPLE || !t->words || !t->words[0] ||
        plain_text(t->words[0], PT_QUOTED, name, sizeof name - 1) <= 0)
        return false;
    const char *alone[] = { name, nullptr };
    command_choice choice = choose_command(name, LOOKUP_SPECIAL | LOOKUP_FUNC | LOOKUP_BUILTIN);
    if (shortcut_route(choice, alone, ROUTE_CAPTURE) != ROUTE_CAPTURE ||
        !shortcut_possible(t, ROUTE_CAPTURE))
        return false;
    const char **argv =
        const_cast<const char **>(expand_argument_vector(t->words, XP_SPLIT | XP_GLOB | XP_TILDE));
    if (shortcut_route(choice, argv, ROUTE_CAPTURE) != ROUTE_CAPTURE)
        return false;
    tentry *bi = choice.cmd;
    std::string out;
    save_restore<std::string *> capture(print_capture, &out);
    shf_flush(shl_stdout);
    subst_exit_status = invoke_builtin(bi, argv, "", false);
    // As read from a pipe: NUL bytes dropped, trailing newlines removed.
    size_t n = 0;
    char *v = static_cast<char *>(area_alloc(out.size() + 1, &e->area));
    for (char c : out)
        if (c)
            v[n++] = c;
    while (n && v[n - 1] == '\n')
        n--;
    v[n] = '\0';
    *value = v;
    return true;
}

char *command_output(tnode *t)
{
    char *value;
    if (builtin_output(t, &value))
        return value;
    int pair[2];
    output_pipe(pair);
    hold_parent_fd(pair[0]);
    {
        stdout_swap swap(pair[1]);
        hold_parent_fd(swap.saved);
        if (pair[1] != 1)
            close(pair[1]);
        try {
            execute(t, XCHILD | XPIPEOUT | XSUBST, nullptr);
        } catch (const unwind_exc &) {
            release_parent_fd(swap.saved);
            release_parent_fd(pair[0]);
            close(pair[0]);
            throw;
        }
        release_parent_fd(swap.saved);
        swap.restore();
        start_substitution_job();
    }
    release_parent_fd(pair[0]);
    char *v = read_output(pair[0]);
    close(pair[0]);
    subst_exit_status = wait_last();
    return v;
}

// Positional parameters changed inside go to the scope outside, in memory that outlives the
// inner scope.
void copy_positionals(scope_block *inner, scope_block *outer)
{
    if (inner->argv == outer->argv && inner->argc == outer->argc)
        return;
    int n = inner->argc;
    auto *vec = static_cast<const char **>(
        area_alloc_array(nullptr, static_cast<size_t>(n) + 2, sizeof(char *), &outer->area));
    vec[0] = inner->argv[0];
    for (int k = 1; k <= n; k++)
        vec[k] = area_strdup(inner->argv[k], &outer->area);
    vec[n + 1] = nullptr;
    outer->argv = vec;
    outer->argc = n;
}

// Runs t in a function-like frame of the shell itself. Returns the reason the list ended
// with (UNW_RETURN for a normal end); value, when given, receives REPLY of the inner scope.
int run_in_shell(tnode *t, unsigned flags, char **value, mem_area *value_area)
{
    scope_block *outer = e->scope;
    env_guard guard(ENV_FUNC);
    push_scope();
    scope_block *inner = e->scope;
    if (value)
        local("REPLY", false);
    int reason = UNW_RETURN;
    try {
        execute(t, flags, nullptr);
    } catch (const unwind_exc &u) {
        reason = u.reason;
    }
    if (e != guard.frame())
        internal_error("%s: unexpected %s type %d", "unwind", "substitution", reason);
    copy_positionals(inner, outer);
    if (value) {
        tentry *vp = lookup("REPLY", false);
        *value = area_strdup(vp ? value_text(vp) : "", value_area);
    }
    return reason;
}

char *function_output(tnode *t)
{
    temp_file *tf = make_temp(&e->area, TEMP_FUNSUB, &e->temps);
    if (!tf->stream)
        shell_error(RPTW_SYSCALL1 & ~RPT_STR_MASK, "can't %s temporary file %s", "create",
                    tf->path);
    // Only the open descriptor keeps the data: nothing is left behind whatever happens.
    unlink(tf->path);
    shf *stream = tf->stream;
    e->temps = tf->next;
    area_free(tf, &e->area);
    int fd = stream->fd;
    exec_env *frame = e;
    int reason;
    {
        stdout_swap swap(fd);
        save_restore<int> depth(funsub_depth, funsub_depth + 1);
        try {
            reason = run_in_shell(t, XERRIGNORE | XSUBST, nullptr, nullptr);
        } catch (const unwind_exc &) {
            // An error before the inner frame existed (out of memory) has already left this
            // frame, and with its memory the stream record: only the descriptor is left.
            if (env_alive(frame))
                shf_close(stream);
            else
                close(fd);
            throw;
        }
        swap.restore();
    }
    // exit ends the list with its status; the shell goes on.
    if (reason == UNW_EXIT)
        reason = UNW_RETURN;
    if (reason != UNW_RETURN) {
        // Ending the shell or the command is not this substitution's to cancel.
        shf_close(stream);
        unwind(reason);
    }
    subst_exit_status = exit_status;
    lseek(fd, 0, SEEK_SET);
    char *v = read_output(fd);
    shf_close(stream);
    return v;
}

char *value_output(tnode *t)
{
    char *v = nullptr;
    int reason = run_in_shell(t, XSUBST, &v, &e->area);
    if (reason != UNW_RETURN)
        unwind(reason);
    subst_exit_status = exit_status;
    return v;
}

}  // namespace

char *run_substitution(int code, const char *text)
{
    tnode *t = parse_text(code, text);
    if (!t || (t->kind == TIFBODY && !t->left && !t->right))
        return null_string;
    if (t->kind == TSIMPLE && (!t->words || !t->words[0]) && (!t->assigns || !t->assigns[0]) &&
        t->redirs && t->redirs[0])
        return short_form(t->redirs[0]);
    switch (code) {
        case WD_FUNCSUB:
        case WD_RAW_FUNCSUB:
            return function_output(t);
        case WD_VALUESUB:
            return value_output(t);
        default:
            return command_output(t);
    }
}
