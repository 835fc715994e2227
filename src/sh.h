// Shared records, flags and prototypes of the shell.
//
// The header is divided into one section per module. Each section is owned by its module:
// declarations a module exports go into its own section, nowhere else.
#pragma once

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <sys/types.h>

// ==== lalloc: memory areas ====

struct area_block;

// All blocks of an area are freed together; the list is newest first.
struct mem_area {
    area_block *head;
};

void area_init(mem_area *ap);
void *area_alloc(size_t size, mem_area *ap);
void *area_realloc(void *ptr, size_t size, mem_area *ap);
void *area_alloc_array(void *ptr, size_t count, size_t size, mem_area *ap);
void area_free(void *ptr, mem_area *ap);
void area_free_all(mem_area *ap);
char *area_strdup(const char *s, mem_area *ap);
char *area_strndup(const char *s, size_t n, mem_area *ap);

// An area frees raw blocks and runs no destructors.
template <class T>
T *area_new(mem_area *ap)
{
    static_assert(std::is_trivially_destructible_v<T>, "area memory is freed without destructors");
    return static_cast<T *>(area_alloc(sizeof(T), ap));
}

extern mem_area perm_area;  // lives as long as the process

// Test hook: while non-negative, counts down the allocations that may still succeed; the
// allocation that finds it at 0 fails as if the system were out of memory.
extern long lalloc_fail_countdown;

// Growable byte buffer. The allocation is len + XSTRING_SLACK bytes, so a writer may check
// for room once per item and then write a few bytes unchecked. The write position belongs to
// the user of the buffer.
inline constexpr size_t XSTRING_SLACK = 20;
struct xstring {
    char *beg;
    size_t len;  // capacity, not counting the slack
    char *end;   // beg + len
    mem_area *area;
};

char *xstring_grow(xstring *xs, char *wp, size_t more);

inline char *xs_init(xstring *xs, size_t len, mem_area *ap)
{
    xs->len = len;
    xs->area = ap;
    xs->beg = static_cast<char *>(area_alloc(len + XSTRING_SLACK, ap));
    xs->end = xs->beg + len;
    return xs->beg;
}
// Make room for n more bytes at wp; returns the (possibly moved) write position.
inline char *xs_check(xstring *xs, char *wp, size_t n)
{
    if (static_cast<size_t>(xs->end - wp) < n)
        wp = xstring_grow(xs, wp, n - static_cast<size_t>(xs->end - wp));
    return wp;
}
inline size_t xs_pos(const xstring *xs, const char *wp) { return static_cast<size_t>(wp - xs->beg); }

// ==== misc: environment frames, unwinding, diagnostics, descriptors ====

struct scope_block;
struct temp_file;
struct shf;
struct input_source;

enum env_kind : std::uint8_t {
    ENV_NONE = 0,   // base frame; leaving it ends the process
    ENV_PARSE = 1,  // command loop
    ENV_FUNC = 2,   // shell-function call
    ENV_INCL = 3,   // . / source
    ENV_EXEC = 4,   // one command with redirections or state to restore; catches nothing
    ENV_LOOP = 5,   // for, select, while, until
    ENV_ERRH = 6,   // clean-up points that catch, clean up and re-raise
    ENV_EVAL = 8,   // command loop run for eval
};

inline constexpr std::uint8_t EF_BRKCONT_PASS = 0x02;  // break/continue passes through this loop
inline constexpr std::uint8_t EF_FAKE_SIGDIE = 0x04;   // base frame left because of UNW_INTR
inline constexpr std::uint8_t EF_IN_EVAL = 0x08;       // inherited by every new frame

enum unwind_reason : int {
    UNW_RETURN = 1,
    UNW_EXIT = 2,
    UNW_ERROR = 3,
    UNW_ERREXIT = 4,
    UNW_INTR = 5,
    UNW_BREAK = 6,
    UNW_CONTIN = 7,
    UNW_SHELL = 8,
    UNW_AEXPR = 9,
    UNW_LEAVE = 10,
};

// Kinds at which unwind stops (bit per kind number): 1, 2, 3, 5, 6, 8.
inline constexpr unsigned ENV_CATCH_MASK = 0x16E;

inline constexpr int NUFILE = 10;  // descriptors 0-9 belong to the user

struct exec_env {
    mem_area area;
    exec_env *parent;
    scope_block *scope;
    std::uint8_t *saved_fds;  // NUFILE bytes or none
    temp_file *temps;
    void *parser_states;
    std::uint8_t kind;
    std::uint8_t flags;
};

extern exec_env *e;  // the current frame

// The catch point of a frame: what unwind throws once it has left the frames that catch
// nothing. Only the base frame's owner catches everything.
struct unwind_exc {
    int reason;
};

void init_base_env();  // the base frame, empty, as the current frame
void new_env(int kind);
void quit_env(shf *stream) noexcept;
void reclaim_env();
[[noreturn]] void unwind(int reason);
void child_env_cleanup();
void remove_all_temps();

// Leaves its frame however the scope ends. Frames that catch nothing are left by unwind on
// the way out, so the guard only acts when its frame is still the current one.
class env_guard {
public:
    explicit env_guard(int kind)
    {
        new_env(kind);
        frame_ = e;
    }
    ~env_guard()
    {
        if (e == frame_)
            quit_env(nullptr);
    }
    env_guard(const env_guard &) = delete;
    env_guard &operator=(const env_guard &) = delete;
    exec_env *frame() const { return frame_; }

private:
    exec_env *frame_;
};

template <class T>
struct save_restore {
    T &ref;
    T old;
    save_restore(T &r, T v) : ref(r), old(r) { ref = v; }
    ~save_restore() { ref = old; }
    save_restore(const save_restore &) = delete;
    save_restore &operator=(const save_restore &) = delete;
};

enum temp_kind : std::uint8_t { TEMP_HEREDOC = 0, TEMP_FCEDIT = 1, TEMP_FUNSUB = 2 };

struct temp_file {
    temp_file *next;
    shf *stream;
    pid_t owner;  // only the creating process removes the file
    std::uint8_t kind;
    char path[1];  // NUL-terminated, stored inline
};

temp_file *make_temp(mem_area *ap, int kind, temp_file **list);
void remove_temps(temp_file *list);

int save_fd(int fd);
void restore_fd(int fd, int saved);
int dup2_or_error(int from, int to, bool errok);
void open_pipe(int pair[2]);
void close_pipe(int pair[2]);
int check_fd(const char *name, int mode, const char **message);

struct coproc_rec {
    int read;   // shell reads the coprocess's output here
    int readw;  // shell's copy of the write side of that pipe
    int write;  // shell writes the coprocess's input here
    int njobs;
    int job;
};
extern coproc_rec coproc;
int coproc_fd(int mode, const char **message);
void coproc_read_close(int fd);
void coproc_readw_close(int fd);
void coproc_write_close(int fd);
void coproc_cleanup(bool reuse);

// Diagnostic flag word.
inline constexpr unsigned RPT_STATUS = 0xFF;
inline constexpr unsigned RPT_ERRNO_ARG = 0x100;
inline constexpr unsigned RPT_INTERNAL = 0x200;
inline constexpr unsigned RPT_ERROR = 0x400;
inline constexpr unsigned RPT_PREFIX = 0x800;
inline constexpr unsigned RPT_POSITION = 0x1000;
inline constexpr unsigned RPT_BUILTIN = 0x2000;
inline constexpr unsigned RPT_STR1 = 0x4000;
inline constexpr unsigned RPT_STR2 = 0x8000;
inline constexpr unsigned RPT_STR3 = 0xC000;
inline constexpr unsigned RPT_STR_MASK = 0xC000;
inline constexpr unsigned RPT_NO_ERRNO = 0x10000;
inline constexpr unsigned RPT_BUILTIN_FAIL = 0x20000;

// Flag words that recur.
inline constexpr unsigned RPTW_INTERNAL = 0x106FF;       // impossible states, overflow guards
inline constexpr unsigned RPTW_NOMEM = 0x6FF;            // allocation failure, with error text
inline constexpr unsigned RPTW_INTERNAL_STR1 = 0x146FF;  // internal error, one literal string
inline constexpr unsigned RPTW_INTERNAL_STR2 = 0x186FF;  // internal error, two literal strings
inline constexpr unsigned RPTW_IWARN_ERRNO = 0x200;      // internal warning with error text
inline constexpr unsigned RPTW_IWARN = 0x10200;          // internal warning, no error text
inline constexpr unsigned RPTW_FDS = 0x1C01;             // "too many open files"
inline constexpr unsigned RPTW_SYNTAX = 0x11C01;         // syntax errors
inline constexpr unsigned RPTW_NAME1 = 0x19C01;          // name errors, status 1
inline constexpr unsigned RPTW_NAME2 = 0x19C02;          // name errors, status 2
inline constexpr unsigned RPTW_REDIR = 0x15C01;          // "redirection failure"
inline constexpr unsigned RPTW_SYSCALL1 = 0x5C01;        // "pipe"
inline constexpr unsigned RPTW_BUILTIN = 0x33C01;        // builtin_error
inline constexpr unsigned RPTW_BUILTIN_STR2 = 0x3BC01;   // "bad signal", "not an identifier"
inline constexpr unsigned RPTW_WARN_SYS = 0x800;
inline constexpr unsigned RPTW_WARN_SYS_POS = 0x1800;
inline constexpr unsigned RPTW_WARN_STR1 = 0x5800;   // a script that cannot be opened
inline constexpr unsigned RPTW_WARN_STR2 = 0x9800;   // "can't execute"
inline constexpr unsigned RPTW_WARN_STR2E = 0x9900;  // same, explicit error number
inline constexpr unsigned RPTW_WARN_POS = 0x11800;   // break/continue level warnings
inline constexpr unsigned RPTW_WARN_NOPOS1 = 0x14800;
inline constexpr unsigned RPTW_WARN_STR2N = 0x19800;  // "inaccessible or not found"

#define VELL_PRINTF(f, a) __attribute__((format(printf, f, a)))

void report(unsigned flags, int errnum, const char *fmt, va_list args);
void warn(unsigned flags, const char *fmt, ...);
void warn_errno(unsigned flags, int errnum, const char *fmt, ...);
void warn_opt_errno(unsigned flags, ...);
[[noreturn]] void shell_error(unsigned flags, const char *fmt, ...);
[[noreturn]] void shell_error_opt_errno(unsigned flags, ...);
void report_or_raise(int *status, unsigned flags, ...);
void builtin_error(const char *fmt, ...);
void builtin_failed(int status);
void shell_printf(const char *fmt, ...) VELL_PRINTF(1, 2);
void stdout_printf(const char *fmt, ...) VELL_PRINTF(1, 2);
// Internal error with RPTW_INTERNAL: prints and unwinds.
[[noreturn]] void internal_error(const char *fmt, ...) VELL_PRINTF(1, 2);

// Global state used everywhere.
extern int exit_status;       // $?
extern short trap_exit_status;  // -1 when no trap runs
extern const char *shell_name;  // may begin with -
extern const char *builtin_name;
extern std::uint8_t stdout_valid;
extern std::uint8_t really_exit;
extern bool streams_ready;  // the standard streams exist; allocation failures can be reported

// Process identities, set at start-up.
extern pid_t procpid, shell_pid, shell_pgrp, shell_ppid;
extern uid_t real_uid, eff_uid;
extern gid_t real_gid, eff_gid;

int source_file(const char *path, int argc, const char **argv, bool intr_ok);
int run_string(const char *text, int line);

// ==== shf: buffered streams and formatting ====

inline constexpr int SHF_READ = 0x1;
inline constexpr int SHF_WRITE = 0x2;
inline constexpr int SHF_RDWR = 0x3;
inline constexpr int SHF_GETFL = 0x4;
inline constexpr int SHF_UNBUF = 0x8;
inline constexpr int SHF_CLOEXEC = 0x10;
inline constexpr int SHF_HIGHFD = 0x20;
inline constexpr int SHF_GROW = 0x40;
inline constexpr int SHF_INTR = 0x80;
inline constexpr int SHF_STRING = 0x100;
inline constexpr int SHF_OWN_STRUCT = 0x200;
inline constexpr int SHF_OWN_BUF = 0x400;
inline constexpr int SHF_ERROR = 0x800;
inline constexpr int SHF_EOF = 0x1000;
inline constexpr int SHF_READING = 0x2000;
inline constexpr int SHF_WRITING = 0x4000;

inline constexpr int SHF_BSIZE = 512;

struct shf {
    mem_area *area;
    unsigned char *rp;
    unsigned char *wp;
    unsigned char *buf;
    int bsize;
    int rbsize;
    int rnleft;
    int wbsize;
    int wnleft;
    int flags;
    int fd;
    int errnum;
};

// The standard streams are static records, created at start-up and never closed.
extern shf shl_stdout_rec, shl_errout_rec, shl_trace_rec;
inline shf *const shl_stdout = &shl_stdout_rec;
inline shf *const shl_errout = &shl_errout_rec;
inline shf *const shl_trace = &shl_trace_rec;
void init_std_streams();

shf *shf_open(const char *path, int oflags, int mode, int sflags);
shf *shf_fdopen(int fd, int flags, shf *sh);
shf *shf_reopen(int fd, int flags, shf *sh);
shf *shf_sopen(char *buf, int size, int flags, shf *sh);
shf *shf_sopen_area(char *buf, int size, mem_area *ap, shf *sh);  // growing write string
char *shf_sclose(shf *sh);
int shf_fdclose(shf *sh);
int shf_close(shf *sh);
int shf_flush(shf *sh);
int shf_fillbuf(shf *sh);
int shf_emptybuf(shf *sh, int how);
int shf_scheck(int count, shf *sh);
ssize_t shf_read(char *buf, ssize_t len, shf *sh);
char *shf_getse(char *buf, ssize_t size, shf *sh);
int shf_getchar(shf *sh);
int shf_ungetc(int c, shf *sh);
int shf_putchar(int c, shf *sh);
ssize_t shf_write(const char *buf, ssize_t len, shf *sh);
ssize_t shf_puts(const char *s, shf *sh);

// The put-character shortcut: no call while the buffer has room.
inline int shf_putc(int c, shf *sh)
{
    if (sh->wnleft) {
        sh->wnleft--;
        *sh->wp++ = static_cast<unsigned char>(c);
        return c;
    }
    return shf_putchar(c, sh);
}
inline int shf_getc(shf *sh)
{
    if (sh->rnleft > 0) {
        sh->rnleft--;
        return *sh->rp++;
    }
    return shf_getchar(sh);
}

int shf_vfprintf(shf *sh, const char *fmt, va_list args);
int shf_fprintf(shf *sh, const char *fmt, ...) VELL_PRINTF(2, 3);
int shf_snprintf(char *buf, ssize_t size, const char *fmt, ...) VELL_PRINTF(3, 4);
char *shf_smprintf(const char *fmt, ...) VELL_PRINTF(1, 2);
const char *error_text(int errnum);

// ==== misc: quoted values and columnar listings ====

void print_quoted(shf *sh, const char *text);
int print_dollar_quoted(shf *sh, const char *text);

struct column_params {
    shf *stream;
    char separator;        // between rows, normally a newline
    bool prefer_fewer;     // prefer fewer columns
    bool final_separator;  // separator after the last row too
};
// Writes entry index into buf (of size bufsize).
using column_entry_fn = void (*)(char *buf, size_t bufsize, size_t index, const void *arg);
void print_columns(const column_params *cp, size_t count, column_entry_fn fn, const void *arg,
                   size_t max_bytes, size_t max_width);

// ==== misc: options, character classes, option scanner, numbers ====

// ==== expr: UTF-8 and display width ====

// ==== lex: word encoding, input sources, lexer ====

// ==== syn, tree: command trees, parser, printing ====

// Command tree node kinds. The values are fixed: the printer's and the interpreter's tables
// are indexed by them.
enum tnode_kind : std::uint16_t {
    TIFBODY = 0,  // also the parser's end-of-input marker when it has no children
    TSIMPLE = 1,
    TSUBSHELL = 2,
    TPIPELINE = 3,
    TSEQ = 4,
    TORIF = 5,
    TANDIF = 6,
    TNOT = 7,
    TCOND = 8,
    TFORLOOP = 9,
    TSELECTLOOP = 10,
    TCASESTMT = 11,
    TIFSTMT = 12,
    TWHILELOOP = 13,
    TUNTILLOOP = 14,
    TELIF = 15,
    TCASEITEM = 16,
    TGROUP = 17,
    TBACKGROUND = 18,
    TFUNCDEF = 19,
    TTIMED = 20,
    TCHILDRUN = 21,
    TCOPROCESS = 22,
};

// Redirection kinds (low 4 bits of io_redir::flags) and flag bits.
inline constexpr unsigned IO_KIND_MASK = 0xF;
inline constexpr unsigned IO_IN = 1;       // <
inline constexpr unsigned IO_OUT = 2;      // > >|
inline constexpr unsigned IO_INOUT = 3;    // <>
inline constexpr unsigned IO_HEREDOC = 4;  // << <<- <<<
inline constexpr unsigned IO_APPEND = 5;   // >>
inline constexpr unsigned IO_DUPFD = 6;    // <& >&
inline constexpr unsigned IO_EXPAND_BODY = 0x0010;
inline constexpr unsigned IO_STRIP_TABS = 0x0020;
inline constexpr unsigned IO_FORCE = 0x0040;
inline constexpr unsigned IO_DUP_IN = 0x0080;
inline constexpr unsigned IO_SELF_DUP = 0x0100;
inline constexpr unsigned IO_TARGET_TEXT = 0x0200;
inline constexpr unsigned IO_BOTH_OUT = 0x0400;
inline constexpr unsigned IO_HERESTRING = 0x0800;
inline constexpr unsigned IO_NO_DELIM = 0x1000;

inline constexpr int NREDIRS = 10;  // redirections one command may carry

struct io_redir {
    char *target;     // enc_word, or plain text with IO_TARGET_TEXT; none for here-documents
    char *delimiter;  // here-document delimiter as written, or the here-string word
    char *body;       // here-document body as read, not expanded
    std::uint16_t flags;
    std::uint8_t fd;
};

// TSIMPLE::aux: the command name is a declaration utility.
inline constexpr std::uint16_t TAUX_DECL_UTIL = 0x200;

// Every field exists in every node; unused ones are empty. Words are enc_words.
struct tnode {
    char **words;      // NULL-terminated
    char **assigns;    // NULL-terminated; for-list, case patterns
    io_redir **redirs; // NULL-terminated, or none
    tnode *left;
    tnode *right;
    char *text;
    int line_no;
    std::uint16_t kind;
    std::uint16_t aux;  // TCASEITEM: terminator character << 8
};

tnode *new_tnode(int kind);  // zeroed, in the current frame's area
tnode *new_tnode(int kind, tnode *left, tnode *right);

// Parser entry of the command loop: one complete command from the source. Returns none for
// an empty line and a childless TIFBODY at the end of input.
tnode *compile(input_source *s, bool aliases);
// Recursive parse for $( ), ${ ;} and ${| ;}: a compound list up to the token `close`
// (')' or '}'); the lexer saves and restores the parser state around it.
tnode *parse_subst_list(int close);
// The parser's pending-token state, saved by nested parses.
struct parser_state {
    int token;        // current token
    bool pushed_back; // the current token is to be returned again
    int open_token;   // token that opened the innermost unfinished construct, 0 if none
    int open_line;    // line where it started
};
void parser_state_save(parser_state *ps);  // save, then reset for a fresh parse
void parser_state_restore(const parser_state *ps);
// Reports "syntax error: <what> '<token>'" for the current token (what defaults to
// "unexpected") and unwinds.
[[noreturn]] void syntax_error(const char *what);
// Token text for messages: reserved words, operators, "newline"; none for other codes.
const char *token_name(int token);
void init_keywords();  // reserved words into the keyword table

// Tree printing. Directives: %c %s %d %u, %S enc_word, %R io_redir, %T tree, %N newline or
// blank, %; separator. String streams print on one line, other streams over several.
shf *print_tree(shf *sh, int indent, const char *fmt, ...);
char *format_tree(char *buf, int size, const char *fmt, ...);
void print_word(shf *sh, const char *word, int depth, bool reinput);
char *word_text(const char *word, bool reinput);  // in the current frame's area
void print_redirection(shf *sh, const io_redir *r);
void print_function(shf *sh, int indent, bool keyword_form, const char *name, const tnode *body);
tnode *copy_tree(const tnode *t, mem_area *ap);
void free_tree(tnode *t, mem_area *ap);

// ==== var: name tables, variables, scopes, arrays ====

// ==== expr: arithmetic ====

// ==== eval: word expansion ====

// ==== exec: tree execution, simple commands, command search, redirections ====

// ==== jobs: job table and process creation ====

// ==== funcs: builtins ====

// ==== histrap: history, signals and traps ====

// ==== main: start-up and the command loop ====
