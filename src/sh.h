// Shared records, flags and prototypes of the shell.
//
// The header is a map of the source files: one section for each file that others call into,
// named after the file, in the order a command travels through the shell. Memory, streams and
// support come first, with the name tables and the options table that inline code everywhere
// reads; then input, the lexer, encoded words, the parser and command trees; expansion and
// arithmetic; execution and jobs; variables; builtins; history, signals and traps; the line
// editor; and last resource limits, start-up and the command loop.
//
// A declaration lives in the section of the file that defines it, unless an inline function
// needs it earlier (output_only_call, beside the command choice that asks it); a record or
// flag word that is all header lives with the file that owns its behaviour. Records that a
// section refers to before their own section comes are declared ahead, below the includes;
// there is no section of shared records.
#pragma once

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include <sys/types.h>

#define VELL_PRINTF(f, a) __attribute__((format(printf, f, a)))

struct io_redir;
struct scope_block;
struct temp_file;
struct tnode;

// ==== lalloc.cpp: memory areas and growable buffers ====

struct area_block;

// All blocks of an area are freed together; the list is newest first. Resizing or freeing
// one block takes constant time; a pointer that is not one of the area's blocks is an
// internal error ("rogue pointer"). Allocation never returns failure: it unwinds.
struct mem_area {
    area_block *head;
};

void area_init(mem_area *ap);
void *area_alloc(size_t size, mem_area *ap);
void *area_realloc(void *ptr, size_t size, mem_area *ap);
void *area_alloc_array(void *ptr, size_t count, size_t size, mem_area *ap);
void area_free(void *ptr, mem_area *ap);
// As area_free, but a pointer the area does not own is left alone and gives false.
bool area_release(void *ptr, mem_area *ap) noexcept;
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
// Test hook for the command loop: with VELL_FAIL_ALLOC=N in the environment, the allocation of
// index N (from 0) among those of the commands fails.
void arm_alloc_failure();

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
inline size_t xs_pos(const xstring *xs, const char *wp)
{
    return static_cast<size_t>(wp - xs->beg);
}

// An xstring with its write position, for output built piece by piece (print, printf).
struct out_buf {
    xstring xs;
    char *wp;

    void put(char c)
    {
        wp = xs_check(&xs, wp, 1);
        *wp++ = c;
    }
    void put(const char *s, size_t n)
    {
        wp = xs_check(&xs, wp, n);
        std::memcpy(wp, s, n);
        wp += n;
    }
    void pad(char c, size_t n)
    {
        wp = xs_check(&xs, wp, n);
        std::memset(wp, c, n);
        wp += n;
    }
    size_t len() const { return xs_pos(&xs, wp); }
};

// ==== shf.cpp: buffered streams ====

inline constexpr int SHF_READ = 0x1;
inline constexpr int SHF_WRITE = 0x2;
inline constexpr int SHF_RDWR = SHF_READ | SHF_WRITE;
static_assert(SHF_RDWR == 0x3);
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

// ==== shf_fmt.cpp: the formatter and number conversion ====

int shf_vfprintf(shf *sh, const char *fmt, va_list args);
int shf_fprintf(shf *sh, const char *fmt, ...) VELL_PRINTF(2, 3);
int shf_snprintf(char *buf, ssize_t size, const char *fmt, ...) VELL_PRINTF(3, 4);
char *shf_smprintf(const char *fmt, ...) VELL_PRINTF(1, 2);
const char *error_text(int errnum);

// Conversion flags of the formatter, also taken by the number converters.
inline constexpr unsigned FM_BASE = 0x3;  // 0 signed decimal, 1 unsigned, 2 octal, 3 hex
inline constexpr unsigned FM_UNSIGNED = 1;
inline constexpr unsigned FM_OCTAL = 2;
inline constexpr unsigned FM_HEX = 3;
inline constexpr unsigned FM_UPPER = 0xC;  // upper-case digits and prefix
inline constexpr unsigned FM_PLUS = 0x10;
inline constexpr unsigned FM_BLANK = 0x20;
inline constexpr unsigned FM_ALT = 0x40;  // '#'
inline constexpr unsigned FM_NEG = 0x80;
inline constexpr unsigned FM_SHORT = 0x100;
inline constexpr unsigned FM_LONG = 0x200;
inline constexpr unsigned FM_SIZE = 0x400;
inline constexpr unsigned FM_NUMBER = 0x800;
inline constexpr unsigned FM_LEFT = 0x1000;
inline constexpr unsigned FM_ZERO = 0x2000;
inline constexpr unsigned FM_PREC = 0x4000;
// Room for any converted number with its sign or prefix.
inline constexpr int FM_NUMBUF = 32;
// The digits of every base up to 36, as the formatter and integer variables write them.
inline constexpr char lower_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
inline constexpr char upper_digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Write the digits backwards ending at end; return where they start.
char *unsigned_to_text(std::uint64_t value, unsigned flags, char *end);
char *signed_to_text(std::int64_t value, unsigned flags, char *end);

// ==== misc_env.cpp: frames and unwinding ====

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
inline constexpr unsigned ENV_CATCH_MASK = 1u << ENV_PARSE | 1u << ENV_FUNC | 1u << ENV_INCL |
                                           1u << ENV_LOOP | 1u << ENV_ERRH | 1u << ENV_EVAL;
static_assert(ENV_CATCH_MASK == 0x16E);

inline constexpr int NUFILE = 10;  // descriptors 0-9 belong to the user

struct exec_env {
    mem_area area;
    exec_env *parent;
    scope_block *scope;
    std::uint8_t *saved_fds;  // NUFILE bytes or none
    temp_file *temps;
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
extern int funsub_depth;  // ${ list;} being run: exit ends only the list
// Whether frame is still on the stack. An unwind leaves the frames that catch nothing before
// it throws, so a C++ handler further out finds the memory of such a frame already freed.
bool env_alive(const exec_env *frame);
// The trap step of unwind alone: runs the EXIT or ERR trap where the rules want one and
// returns the reason the unwind goes on with.
int unwind_traps(int reason);

// Leaves its frame however the scope ends. Frames that catch nothing are left by unwind on
// the way out, so the guard only acts when its frame is still the current one.
class env_guard
{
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

// One level of the nesting count COUNT for as long as it lives, however the level is left.
// The count is a template argument so that the guard holds nothing.
template <auto &COUNT>
struct depth_guard {
    depth_guard() { ++COUNT; }
    ~depth_guard() { --COUNT; }
    depth_guard(const depth_guard &) = delete;
    depth_guard &operator=(const depth_guard &) = delete;
};

// Global state used everywhere.
extern int exit_status;         // $?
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

// ==== misc_temp.cpp: temporary files ====

void remove_all_temps();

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

// ==== misc_fd.cpp: descriptor helpers ====

void child_env_cleanup();
// A descriptor a child forked while it is held must close: the parent alone reads from it.
void hold_parent_fd(int fd);
void release_parent_fd(int fd);

int save_fd(int fd);
void restore_fd(int fd, int saved);
// Whether a here-document's pipe is what fd last became. The answer may be out of date, but
// only towards "pipe", which costs a reader speed, not correctness: reading a byte at a time
// is right for any file.
bool fd_is_body_pipe(int fd);
void note_body_pipe(int fd, bool is_pipe);
int dup2_or_error(int from, int to, bool errok);
void open_pipe(int pair[2]);
void close_pipe(int pair[2]);
int check_fd(const char *name, int mode, const char **message);

// ==== misc_report.cpp: diagnostics ====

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
// Impossible states, overflow guards.
inline constexpr unsigned RPTW_INTERNAL = RPT_INTERNAL | RPT_ERROR | RPT_NO_ERRNO | 255;
// Allocation failure, with error text.
inline constexpr unsigned RPTW_NOMEM = RPT_INTERNAL | RPT_ERROR | 255;
// Internal error, one literal string.
inline constexpr unsigned RPTW_INTERNAL_STR1 =
    RPT_INTERNAL | RPT_ERROR | RPT_STR1 | RPT_NO_ERRNO | 255;
// Internal error, two literal strings.
inline constexpr unsigned RPTW_INTERNAL_STR2 =
    RPT_INTERNAL | RPT_ERROR | RPT_STR2 | RPT_NO_ERRNO | 255;
// Internal warning with error text.
inline constexpr unsigned RPTW_IWARN_ERRNO = RPT_INTERNAL;
// Internal warning, no error text.
inline constexpr unsigned RPTW_IWARN = RPT_INTERNAL | RPT_NO_ERRNO;
// "too many open files"
inline constexpr unsigned RPTW_FDS = RPT_ERROR | RPT_PREFIX | RPT_POSITION | 1;
// Syntax errors.
inline constexpr unsigned RPTW_SYNTAX = RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO | 1;
// Name errors, status 1.
inline constexpr unsigned RPTW_NAME1 =
    RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_STR2 | RPT_NO_ERRNO | 1;
// Name errors, status 2.
inline constexpr unsigned RPTW_NAME2 =
    RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_STR2 | RPT_NO_ERRNO | 2;
// "redirection failure"
inline constexpr unsigned RPTW_REDIR =
    RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_STR1 | RPT_NO_ERRNO | 1;
// "pipe"
inline constexpr unsigned RPTW_SYSCALL1 = RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_STR1 | 1;
// builtin_error
inline constexpr unsigned RPTW_BUILTIN =
    RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_BUILTIN | RPT_NO_ERRNO | RPT_BUILTIN_FAIL | 1;
// "bad signal", "not an identifier"
inline constexpr unsigned RPTW_BUILTIN_STR2 = RPT_ERROR | RPT_PREFIX | RPT_POSITION | RPT_BUILTIN |
                                              RPT_STR2 | RPT_NO_ERRNO | RPT_BUILTIN_FAIL | 1;
inline constexpr unsigned RPTW_WARN_SYS = RPT_PREFIX;
inline constexpr unsigned RPTW_WARN_SYS_POS = RPT_PREFIX | RPT_POSITION;
// A script that cannot be opened.
inline constexpr unsigned RPTW_WARN_STR1 = RPT_PREFIX | RPT_POSITION | RPT_STR1;
// "can't execute"
inline constexpr unsigned RPTW_WARN_STR2 = RPT_PREFIX | RPT_POSITION | RPT_STR2;
// The same, with an explicit error number.
inline constexpr unsigned RPTW_WARN_STR2E = RPT_ERRNO_ARG | RPT_PREFIX | RPT_POSITION | RPT_STR2;
// Break/continue level warnings.
inline constexpr unsigned RPTW_WARN_POS = RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO;
inline constexpr unsigned RPTW_WARN_NOPOS1 = RPT_PREFIX | RPT_STR1 | RPT_NO_ERRNO;
// "inaccessible or not found"
inline constexpr unsigned RPTW_WARN_STR2N = RPT_PREFIX | RPT_POSITION | RPT_STR2 | RPT_NO_ERRNO;

// A change to one of the parts changes every word built from it; these make that a decision.
static_assert(RPTW_INTERNAL == 0x106FF);
static_assert(RPTW_NOMEM == 0x6FF);
static_assert(RPTW_INTERNAL_STR1 == 0x146FF);
static_assert(RPTW_INTERNAL_STR2 == 0x186FF);
static_assert(RPTW_IWARN_ERRNO == 0x200);
static_assert(RPTW_IWARN == 0x10200);
static_assert(RPTW_FDS == 0x1C01);
static_assert(RPTW_SYNTAX == 0x11C01);
static_assert(RPTW_NAME1 == 0x19C01);
static_assert(RPTW_NAME2 == 0x19C02);
static_assert(RPTW_REDIR == 0x15C01);
static_assert(RPTW_SYSCALL1 == 0x5C01);
static_assert(RPTW_BUILTIN == 0x33C01);
static_assert(RPTW_BUILTIN_STR2 == 0x3BC01);
static_assert(RPTW_WARN_SYS == 0x800);
static_assert(RPTW_WARN_SYS_POS == 0x1800);
static_assert(RPTW_WARN_STR1 == 0x5800);
static_assert(RPTW_WARN_STR2 == 0x9800);
static_assert(RPTW_WARN_STR2E == 0x9900);
static_assert(RPTW_WARN_POS == 0x11800);
static_assert(RPTW_WARN_NOPOS1 == 0x14800);
static_assert(RPTW_WARN_STR2N == 0x19800);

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
// The base name of a shell's path (after the last '/', without a leading '-'); "vell" when
// that is empty or there is none.
const char *shell_base_name(const char *name);

// ==== misc_ctype.cpp: character classes ====

// Character classes: one 32-bit mask per byte; a test is one AND.
inline constexpr std::uint32_t CC_IFS = 0x1;                // bytes of the current IFS
inline constexpr std::uint32_t CC_CTRL = 0x2;               // control bytes without a class
inline constexpr std::uint32_t CC_UPPER = 0x4;              // A-Z
inline constexpr std::uint32_t CC_LOWER = 0x8;              // a-z
inline constexpr std::uint32_t CC_HEXLETTER = 0x10;         // A-F a-f
inline constexpr std::uint32_t CC_OCTAL = 0x20;             // 0-7
inline constexpr std::uint32_t CC_LEXOP = 0x40;             // & ( ) ; |
inline constexpr std::uint32_t CC_ALIASPUNCT = 0x80;        // ! , . @
inline constexpr std::uint32_t CC_GLOBQUOTE = 0x100;        // * [ \ ~
inline constexpr std::uint32_t CC_SPECPARAM = 0x200;        // ! * @
inline constexpr std::uint32_t CC_SLASHCARET = 0x400;       // / ^
inline constexpr std::uint32_t CC_DIGIT89 = 0x800;          // 8 9
inline constexpr std::uint32_t CC_QUOTE = 0x1000;           // " '
inline constexpr std::uint32_t CC_VTFF = 0x2000;            // vertical tab, form feed
inline constexpr std::uint32_t CC_BRACE = 0x4000;           // { }
inline constexpr std::uint32_t CC_ANGLE = 0x8000;           // < >
inline constexpr std::uint32_t CC_NUL = 0x10000;            // NUL
inline constexpr std::uint32_t CC_TAB = 0x20000;            // tab
inline constexpr std::uint32_t CC_NL = 0x40000;             // newline
inline constexpr std::uint32_t CC_CR = 0x80000;             // carriage return
inline constexpr std::uint32_t CC_SP = 0x100000;            // space
inline constexpr std::uint32_t CC_HASH = 0x200000;          // #
inline constexpr std::uint32_t CC_DOLLAR = 0x400000;        // $
inline constexpr std::uint32_t CC_PERCENT = 0x800000;       // %
inline constexpr std::uint32_t CC_PLUS = 0x1000000;         // +
inline constexpr std::uint32_t CC_MINUS = 0x2000000;        // -
inline constexpr std::uint32_t CC_COLON = 0x4000000;        // :
inline constexpr std::uint32_t CC_EQUALS = 0x8000000;       // =
inline constexpr std::uint32_t CC_QUESTION = 0x10000000;    // ?
inline constexpr std::uint32_t CC_BRACKET = 0x20000000;     // [ ]
inline constexpr std::uint32_t CC_UNDERSCORE = 0x40000000;  // _
inline constexpr std::uint32_t CC_BACKQUOTE = 0x80000000;   // `

// Named classes, also reachable as [:name:] through char_class_by_name.
inline constexpr std::uint32_t CC_ALPHA = CC_UPPER | CC_LOWER;
inline constexpr std::uint32_t CC_BLANK = CC_SP | CC_TAB;
inline constexpr std::uint32_t CC_CNTRL = CC_CTRL | CC_NUL | CC_TAB | CC_NL | CC_CR | CC_VTFF;
inline constexpr std::uint32_t CC_DIGIT = CC_OCTAL | CC_DIGIT89;
inline constexpr std::uint32_t CC_ALNUM = CC_ALPHA | CC_DIGIT;
inline constexpr std::uint32_t CC_PUNCT = CC_LEXOP | CC_ALIASPUNCT | CC_GLOBQUOTE | CC_SLASHCARET |
                                          CC_QUOTE | CC_BRACE | CC_ANGLE | CC_HASH | CC_DOLLAR |
                                          CC_PERCENT | CC_PLUS | CC_MINUS | CC_COLON | CC_EQUALS |
                                          CC_QUESTION | CC_BRACKET | CC_UNDERSCORE | CC_BACKQUOTE;
inline constexpr std::uint32_t CC_GRAPH = CC_ALNUM | CC_PUNCT;
inline constexpr std::uint32_t CC_PRINT = CC_GRAPH | CC_SP;
inline constexpr std::uint32_t CC_SPACE = CC_BLANK | CC_NL | CC_CR | CC_VTFF;
inline constexpr std::uint32_t CC_XDIGIT = CC_DIGIT | CC_HEXLETTER;
inline constexpr std::uint32_t CC_ASCII = CC_PRINT | (CC_CNTRL & ~CC_NUL);
inline constexpr std::uint32_t CC_WORD = CC_ALNUM | CC_UNDERSCORE;  // letters, digits, _
// Characters of an alias name.
inline constexpr std::uint32_t CC_SH_ALIAS =
    CC_WORD | CC_ALIASPUNCT | CC_PERCENT | CC_PLUS | CC_MINUS | CC_COLON | CC_BRACKET;
// Quoted by the editor's completion.
inline constexpr std::uint32_t CC_SH_EDQ = CC_LEXOP | CC_GLOBQUOTE | CC_QUOTE | CC_BRACE |
                                           CC_ANGLE | CC_HASH | CC_DOLLAR | CC_COLON | CC_EQUALS |
                                           CC_QUESTION | CC_BACKQUOTE;
inline constexpr std::uint32_t CC_SH_IFS = CC_IFS | CC_NUL;           // IFS characters and NUL
inline constexpr std::uint32_t CC_SH_IFSWS = CC_SP | CC_TAB | CC_NL;  // space, tab, newline
inline constexpr std::uint32_t CC_SH_NL = CC_NL;
// Characters that make a word need quoting.
inline constexpr std::uint32_t CC_SH_QUOTE = CC_LEXOP | CC_GLOBQUOTE | CC_QUOTE | CC_BRACE |
                                             CC_ANGLE | CC_TAB | CC_NL | CC_HASH | CC_DOLLAR |
                                             CC_EQUALS | CC_QUESTION | CC_BRACKET | CC_BACKQUOTE;
// Further masks of the shell's own code.
inline constexpr std::uint32_t CC_UPPER_DIGIT = CC_UPPER | CC_DIGIT;
inline constexpr std::uint32_t CC_IDSTART = CC_ALPHA | CC_UNDERSCORE;     // letters and _
inline constexpr std::uint32_t CC_EOL = CC_NUL | CC_NL;                   // NUL, newline
inline constexpr std::uint32_t CC_WORDEND = CC_BLANK | CC_NL | CC_ANGLE;  // blank, newline, < >
// One-character parameters.
inline constexpr std::uint32_t CC_SPECIAL_PARAM =
    CC_DIGIT | CC_SPECPARAM | CC_HASH | CC_DOLLAR | CC_MINUS | CC_QUESTION;
// ! * @ + ? and space
inline constexpr std::uint32_t CC_EXTGLOB_PREFIX = CC_SPECPARAM | CC_PLUS | CC_QUESTION | CC_SP;
inline constexpr std::uint32_t CC_NEEDS_QUOTE = CC_SH_QUOTE | CC_SP;  // sh_quote and space

// A change to one of the parts changes every word built from it; these make that a decision.
static_assert(CC_ALPHA == 0xC);
static_assert(CC_BLANK == 0x120000);
static_assert(CC_CNTRL == 0xF2002);
static_assert(CC_DIGIT == 0x820);
static_assert(CC_ALNUM == 0x82C);
static_assert(CC_PUNCT == 0xFFE0D5C0);
static_assert(CC_GRAPH == 0xFFE0DDEC);
static_assert(CC_PRINT == 0xFFF0DDEC);
static_assert(CC_SPACE == 0x1E2000);
static_assert(CC_XDIGIT == 0x830);
static_assert(CC_ASCII == 0xFFFEFDEE);
static_assert(CC_WORD == 0x4000082C);
static_assert(CC_SH_ALIAS == 0x678008AC);
static_assert(CC_SH_EDQ == 0x9C60D140);
static_assert(CC_SH_IFS == 0x10001);
static_assert(CC_SH_IFSWS == 0x160000);
static_assert(CC_SH_NL == 0x40000);
static_assert(CC_SH_QUOTE == 0xB866D140);
static_assert(CC_UPPER_DIGIT == 0x824);
static_assert(CC_IDSTART == 0x4000000C);
static_assert(CC_EOL == 0x50000);
static_assert(CC_WORDEND == 0x168000);
static_assert(CC_SPECIAL_PARAM == 0x12600A20);
static_assert(CC_EXTGLOB_PREFIX == 0x11100200);
static_assert(CC_NEEDS_QUOTE == 0xB876D140);

extern std::uint32_t char_class[256];
extern unsigned char ifs0;  // first byte of IFS, 0 when IFS is empty

// Rebuilds the whole table: no IFS bit of an earlier value survives.
void set_char_classes(const char *ifs);
inline bool ctype(int c, std::uint32_t mask)
{
    return (char_class[static_cast<unsigned char>(c)] & mask) != 0;
}
// Mask of a named class ("alpha", "sh_quote", ...) of len bytes; 0 when there is none.
std::uint32_t char_class_by_name(const char *name, size_t len);

// ==== expr_utf8.cpp: UTF-8 and display width ====

// Codes: in utf8-mode a code point up to U+FFFD, or 0xEF00 plus a byte that starts no valid
// sequence (so it can be written back unchanged); otherwise a byte value.
int utf8_seq_decode(std::uint32_t *code, const char *text);  // length, 0 at NUL, -1 invalid
int utf8_seq_encode(char *buf, std::uint32_t code);          // 1-3 bytes; above U+FFFD: U+FFFD
int char_decode(std::uint32_t *code, const char *text);      // length, 0 at NUL
int char_encode(char *buf, std::uint32_t code);              // length
const char *char_start(const char *pos, const char *start);
int code_width(std::uint32_t code);  // -1 control, 0, 1 or 2
int char_width(const char *text, const char **next);
size_t text_width(const char *text);

// ==== misc_quote.cpp: quoted values and columnar listings ====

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

// ==== var_table.cpp: name tables ====

// Flag bits every kind of entry shares; all other bits of tentry::flags belong to the kind.
inline constexpr std::uint32_t VF_ALLOC = 0x1;    // val owns its text; freed with the entry
inline constexpr std::uint32_t VF_DEFINED = 0x2;  // entry in use
inline constexpr std::uint32_t VF_ISSET = 0x4;    // has a value
inline constexpr std::uint32_t TE_KEEP = 0x200;   // not freed by growth even when undefined

// One allocation per entry: the fixed part, then the name. Array elements are entries that
// are in no table; they keep their index in `hash`.
struct tentry {
    mem_area *area;  // where the entry and its owned value live
    union {
        char *str;
        std::int32_t i;
        tnode *tree;
        const char *path;
        int (*fn)(const char **);
        void *ptr;
    } val;  // not initialised at creation
    tentry *chain;
    std::uint32_t hash;
    int aux_int;
    int type;
    std::uint32_t flags;
    // NUL-terminated; the allocation holds the whole name. Eight bytes fill the record's
    // padding, so a longer name continues right behind the record (see fixed_entry).
    char name[8];
};

struct name_table {
    mem_area *area;
    tentry **slots;      // 2^shift slots, none before the first growth
    std::uint32_t room;  // entries that may still be added before growing
    std::uint8_t shift;
    std::uint8_t fixed;  // slots are static data, not the area's: growth leaves them
};

constexpr std::uint32_t hash(const char *name)
{
    std::uint32_t h = 1;
    for (const char *p = name; *p; p++) {
        h = (h + static_cast<unsigned char>(*p)) * 1025u;
        h ^= h >> 6;
    }
    // Each byte doubled in GF(2^8), mixed with rotations, so that names differing only in
    // their last bytes still spread over the low bits that index the slots.
    auto rotr = [](std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); };
    std::uint32_t b = ((h << 1) & 0xFEFEFEFEu) ^ (((h >> 7) & 0x01010101u) * 27u);
    return b ^ rotr(b, 8) ^ rotr(h, 8) ^ rotr(h, 16) ^ rotr(h, 24);
}

// Tables whose contents are known when the shell is built are laid out by the compiler:
// entries, hashes and slots are static data, and start-up does nothing for them. The entries
// are never freed (TE_KEEP); a table that takes more entries later grows as any other.
struct fixed_row {
    const char *name;
    std::uint32_t flags;
    int type;
    decltype(tentry::val) val;
};

template <std::size_t L>
struct fixed_entry {
    tentry ent;
    char more[L];  // the part of the name beyond tentry::name
};
static_assert(offsetof(tentry, name) + sizeof(tentry::name) == sizeof(tentry),
              "a long name continues right behind the record");

// The size of fixed_entry::more that the longest name of the rows needs.
template <std::size_t N>
constexpr std::size_t fixed_tail(const std::array<fixed_row, N> &rows)
{
    std::size_t most = 1;
    for (const fixed_row &r : rows) {
        std::size_t len = 0;
        while (r.name[len])
            len++;
        if (len + 1 > sizeof(tentry::name) && len + 1 - sizeof(tentry::name) > most)
            most = len + 1 - sizeof(tentry::name);
    }
    return most;
}

template <std::size_t L, std::size_t N>
constexpr std::array<fixed_entry<L>, N> fixed_entries(const std::array<fixed_row, N> &rows,
                                                      mem_area *ap)
{
    std::array<fixed_entry<L>, N> out{};
    for (std::size_t k = 0; k < N; k++) {
        fixed_entry<L> &f = out[k];
        f.ent.area = ap;
        f.ent.val = rows[k].val;
        f.ent.hash = hash(rows[k].name);
        f.ent.type = rows[k].type;
        f.ent.flags = rows[k].flags | TE_KEEP;
        for (std::size_t i = 0;; i++) {
            char c = rows[k].name[i];
            if (i < sizeof f.ent.name)
                f.ent.name[i] = c;
            else
                f.more[i - sizeof f.ent.name] = c;
            if (!c)
                break;
        }
    }
    return out;
}

// The slots of 2^shift, filled in the order table_enter would have used.
template <std::uint8_t SHIFT, std::size_t L, std::size_t N>
constexpr std::array<tentry *, std::size_t{ 1 } << SHIFT> fixed_slots(
    std::array<fixed_entry<L>, N> &ents, const std::array<fixed_row, N> &rows)
{
    static_assert(N <= (std::size_t{ 1 } << SHIFT) / 4 * 3, "a fixed table leaves room");
    constexpr std::uint32_t mask = (std::uint32_t{ 1 } << SHIFT) - 1;
    std::array<tentry *, std::size_t{ 1 } << SHIFT> slots{};
    // Slots taken are not told by their pointers: while the entries are still being laid out
    // in the same object, not every compiler can compare their addresses with none.
    std::array<bool, std::size_t{ 1 } << SHIFT> taken{};
    for (std::size_t k = 0; k < N; k++) {
        std::uint32_t h = hash(rows[k].name);
        std::uint32_t i = h, perturb = h;
        while (taken[i & mask]) {
            i = 5 * i + 1 + perturb;
            perturb >>= 5;
        }
        taken[i & mask] = true;
        slots[i & mask] = &ents[k].ent;
    }
    return slots;
}

// The entries of ROWS and the 2^SHIFT slots that point at them, in one static object: the
// slots can only point at entries that already have their final place.
template <const auto &ROWS, std::uint8_t SHIFT>
struct fixed_layout {
    static constexpr std::size_t N = ROWS.size();
    std::array<fixed_entry<fixed_tail(ROWS)>, N> entries =
        fixed_entries<fixed_tail(ROWS)>(ROWS, &perm_area);
    std::array<tentry *, std::size_t{ 1 } << SHIFT> slots = fixed_slots<SHIFT>(entries, ROWS);

    constexpr name_table table()
    {
        return { &perm_area, slots.data(),
                 static_cast<std::uint32_t>((std::size_t{ 1 } << SHIFT) / 4 * 3 - N), SHIFT, 1 };
    }
};

// The slots every table starts out on, shared and always empty; a table still on them
// holds nothing, so searches along the scope chain pass it by without probing.
extern tentry *unused_slots[];
inline bool table_unused(const name_table *tp)
{
    return tp->slots == unused_slots;
}
// Initial shift 0..3 gives 8 slots, s > 3 gives 2^s.
void table_init(name_table *tp, mem_area *ap, int initial_shift);
// With slotp, also the slot where the entry is or would be inserted.
tentry *table_lookup(name_table *tp, const char *name, std::uint32_t h, tentry ***slotp);
// The defined entry of the name, or a new zeroed one whose flags the caller sets.
tentry *table_enter(name_table *tp, const char *name, std::uint32_t h);
inline tentry *table_find(name_table *tp, const char *name)
{
    return table_lookup(tp, name, hash(name), nullptr);
}

// Yields the defined entries in slot order.
struct table_walk {
    name_table *table;
    std::uint32_t next;
};
void table_walk_init(table_walk *tw, name_table *tp);
tentry *table_walk_next(table_walk *tw);
// Defined entries and array bases, by name in unsigned byte order, NULL-terminated, in the
// current frame's area.
tentry **table_sorted(name_table *tp);

// ==== sh_flags.cpp: the options table ====

// Rows of the options table; the row number indexes opts. The order is fixed: $- lists
// letters in row order and set +o walks the rows in this order.
enum option_row : std::uint8_t {
    FALLEXPORT = 0,
    FASIS = 1,
    FBGNICE = 2,
    FBRACEEXPAND = 3,
    FEMACS = 4,
    FERREXIT = 5,
    FGMACS = 6,
    FIGNOREEOF = 7,
    FINHERIT_XTRACE = 8,
    FINTERACTIVE = 9,
    FKEYWORD = 10,
    FLOGIN = 11,
    FMARKDIRS = 12,
    FMONITOR = 13,  // 127 until job control is initialised
    FNOCLOBBER = 14,
    FNOEXEC = 15,
    FNOGLOB = 16,
    FNOHUP = 17,
    FNOLOG = 18,
    FNOTIFY = 19,
    FNOUNSET = 20,
    FPHYSICAL = 21,
    FPIPEFAIL = 22,
    FPOSIX = 23,
    FPRIVILEGED = 24,  // 0 off, 1 given, 2 ids differ, 3 kept after /etc/suid_profile
    FRESTRICTED = 25,
    FSH = 26,
    FSTDIN = 27,
    FTRACKALL = 28,
    FUTF8_MODE = 29,  // 2 until start-up decides
    FVERBOSE = 30,
    FVI = 31,
    FVI_ESCCOMPLETE = 32,
    FVI_TABCOMPLETE = 33,
    FVIRAW = 34,
    FXTRACE = 35,     // 2 while a trace line is open
    FCOMMAND = 36,    // -c: the command comes from a string
    FTALKING_I = 37,  // the shell process itself became interactive at start-up
};
inline constexpr int NOPTS = 38;

// Contexts in which an option may be changed (option_rec::contexts) and in which the option
// parser and change_option run.
inline constexpr std::uint8_t OF_CMDLINE = 1;
inline constexpr std::uint8_t OF_SET = 2;
inline constexpr std::uint8_t OF_INTERNAL = 4;
inline constexpr std::uint8_t OF_FIRSTTIME = 8;  // first pass over the command line: only -T

struct option_rec {
    char letter;            // 0 when the option has no letter
    std::uint8_t contexts;  // OF_* bits
    const char *name;       // "" for rows that cannot be named or listed
};
extern const option_rec option_tab[NOPTS];

extern std::uint8_t opts[NOPTS];
// Taken at start-up once the command line has been read; byte NOPTS is 1 once it is valid.
extern std::uint8_t baseline_opts[NOPTS + 1];

// ==== misc_opts.cpp: shell options ====

// Returns the index of the first argument not consumed, or -1 after a reported error. With
// set_positional, stores whether the remaining arguments replace the positional parameters.
int parse_args(const char **argv, int context, bool *set_positional);
void change_option(int row, int context, int value);
int option_index(const char *name);  // "-x"/"+x" by letter, else by name; -1 if none
char *option_letters();              // $-, in the current frame's area
void change_xtrace(int value, bool force);
int c_set(const char **wp);

// ==== misc_getopt.cpp: the option-letter scanner and decimal numbers ====

// Option-letter scanner. mode bits:
inline constexpr unsigned GF_ERROR = 1;    // report errors and fail the builtin
inline constexpr unsigned GF_PLUSOPT = 2;  // accept + options
inline constexpr unsigned GF_NONAME = 4;   // report errors without a command name
// info bits:
inline constexpr unsigned GI_MINUS = 1;     // the current option word began with -
inline constexpr unsigned GI_PLUS = 2;      // ... with +
inline constexpr unsigned GI_DASHDASH = 4;  // "--" was seen

struct getopt_state {
    const char *optarg;  // argument of the option just returned, or none
    int optind;          // next argument word to look at
    int getopts_index;   // kept for the getopts builtin
    unsigned mode;       // GF_*
    unsigned info;       // GI_*
    int pos;             // position inside argv[optind - 1]; 0: take the next word
    char letter_buf[2];  // offending letter for option strings that begin with ':'
};
// Shared by all builtins; the builtin dispatcher resets it before each builtin.
extern getopt_state builtin_opt;

void getopt_reset(getopt_state *go, unsigned mode);
// Returns the letter, '?' or ':' (silent errors), or -1 at the end of the options.
int getopt_next(const char **argv, getopt_state *go, const char *options);

// Decimal number in signed 32-bit range after optional white space and sign. On failure
// errno is EINVAL (no digits, or trailing text for get_number) or EOVERFLOW.
bool parse_number(const char **pos, int *value);
bool get_number(const char *text, int *value);

// ==== misc_pat.cpp: pattern matching ====

// Whether a string matches a marked pattern. A missing string or pattern does not match.
bool pattern_match(const char *str, const char *pat, bool is_file_pattern);
// At least one active *, ?, complete bracket expression or group opener, all groups closed.
bool pattern_has_magic(const char *pat);
// From just behind a group opener: the position after the group's ) (or, with stop_at_bar,
// after a | at the same level); nullptr when the group does not end before pe.
const char *pattern_scan(const char *p, const char *pe, bool stop_at_bar);
// The matcher on byte ranges; smin is where the string really starts (for [[:<:]]).
bool match_range(const char *s, const char *se, const char *p, const char *pe, const char *smin);
// Dissolves single-alternative groups and runs of * in place; the new length. Patterns for
// match_range go through it first to keep the backtracking small.
size_t pattern_simplify(char *pat);
// Where matches of p..pe can end within s..se, in one pass where the pattern allows:
// ends[i] (len + 1 entries) says whether s..s+i matches or, from_end, s+i..se.
void pattern_ends(const char *s, const char *se, const char *p, const char *pe, const char *smin,
                  bool from_end, char *ends);
// The end of the longest match of p..pe that starts at s, or nullptr.
const char *pattern_longest(const char *s, const char *se, const char *p, const char *pe,
                            const char *smin);

// A simplified marked pattern made ready once for many subjects (the names of a directory,
// the candidates of a trim). Patterns without groups whose items are each one byte wide are
// matched piece by piece between their stars, with no backtracking and no allocation;
// anything else goes to match_range.
struct pattern_prog {
    static constexpr int MAX_ITEMS = 48;
    static constexpr int MAX_BRACKETS = 12;
    struct item {
        std::uint8_t kind;  // PI_* of the matcher
        std::uint8_t byte;  // a boundary's < or >; a bracket's slot
        std::uint16_t len;  // a literal run's length
        std::uint32_t off;  // a literal run's start in the pattern text
    };
    const char *pat, *pe;
    bool flat;                  // compiled: match with pattern_prog_match's fast path
    int nitems;                 // items, stars included
    int nstars;                 // stars among them (runs of stars are one)
    int first_star, last_star;  // their places (nitems when there is none)
    char *lit;                  // literal bytes, unmarked
    item items[MAX_ITEMS];
    const char *brackets[MAX_BRACKETS];  // just behind each bracket's marked [
    std::uint8_t known[MAX_BRACKETS][32], hits[MAX_BRACKETS][32];  // answers found so far
    char litbuf[128];
};
// pat..pe must already be simplified (pattern_simplify) and outlive the program.
void pattern_prog_init(pattern_prog *pp, const char *pat, const char *pe);
bool pattern_prog_match(pattern_prog *pp, const char *s, const char *se, const char *smin);
// A program that is literal text around at most one star: the text before the star and the
// text after it (all of it is the head when there is no star). False for anything else.
bool pattern_prog_literal(const pattern_prog *pp, const char **head, size_t *hlen,
                          const char **tail, size_t *tlen, bool *star);

// ==== misc_passwd.cpp: the user database ====

// The user database: a user's home directory in ap, or nullptr; and every user name, in no
// particular order (names are not NUL-terminated).
char *user_home(const char *name, mem_area *ap);
void each_user_name(void (*fn)(const char *name, size_t len, void *arg), void *arg);

// ==== lex_source.cpp: input sources ====

// Input-source kinds.
enum source_kind : std::uint8_t {
    SRC_EOF = 0,      // nothing more; reads give NUL
    SRC_FILE = 1,     // a line at a time from u.stream
    SRC_STDIN = 2,    // standard input or the terminal, with prompts when interactive
    SRC_STRING = 3,   // a whole program: substitution text, eval, traps, here-doc bodies
    SRC_ONEWORD = 4,  // text re-lexed as one word
    SRC_WORDS = 5,    // the current string of u.words
    SRC_WORDSEP = 6,  // " " between strings of the list, "\n" after the last
    SRC_ALIAS = 7,    // alias body; u.alias is the alias
    SRC_REREAD = 8,   // pushed-back text; u.freeme is freed when popped
    SRC_CMDLINE = 9,  // the -c argument
};
// input_source::flags.
inline constexpr std::uint8_t SF_ECHO = 0x01;        // verbose: copy each line read to stderr
inline constexpr std::uint8_t SF_ALIAS_NEXT = 0x02;  // an alias ended in a blank: next word too
inline constexpr std::uint8_t SF_ALIAS_END = 0x04;   // alias used up; holds the char after it
inline constexpr std::uint8_t SF_TTY = 0x08;         // the source is a terminal
inline constexpr std::uint8_t SF_HAS_ALIAS = 0x10;   // this level carries an alias
inline constexpr std::uint8_t SF_SIMPLE_CMD = 0x20;  // -c string with nothing to quote

struct input_source {
    xstring line_buf;  // files and standard input only
    mem_area *area;    // the record and what it allocates
    input_source *next;
    const char *cur;    // read position; the shared empty string when used up
    const char *start;  // unread_char never moves cur before it
    const char *file_name;
    union {
        shf *stream;
        const char **words;
        tentry *alias;
        void *freeme;
    } u;
    tentry *carried_alias;  // with SF_HAS_ALIAS: the alias this level carries
    std::uint8_t flags;     // SF_*
    std::uint8_t kind;      // SRC_*
    int line_no;
    int error_line;  // named once by the next diagnostic instead of line_no when non-zero
    char pushback[2];
    const char *counted;  // -c text: the newlines before this are counted in line_no
    // Re-read text of a (( that was no arithmetic: bit n set when the (( at offset n is
    // known to be no arithmetic either.
    const std::uint8_t *dparen_fail;
    size_t dparen_len;
};

extern input_source *source;        // top of the input stack
extern int ignore_bs_newline;       // while non-zero a backslash-newline is ordinary text
extern const char *cur_prompt;      // the prompt printed before the next line is read
extern const char *default_prompt;  // "# " or "$ ", chosen at start-up

// Zeroed level in ap with cur at the empty string; the caller fills it in, links next and
// makes it current.
input_source *push_source(int kind, mem_area *ap);
// Convenience: a string level of the given kind pushed over the current one.
input_source *push_string_source(int kind, const char *text, mem_area *ap);
// The line the parser is on; a -c text counts its lines as it is read.
int source_line();
int read_char();
void unread_char(int c);
void set_prompt(int which, input_source *s);  // 0 primary (PS1), 1 secondary (PS2)
// Display width of the prompt; with skip != -1 also prints it, omitting the columns before skip.
int prompt_width(const char *prompt, int skip);
// Pops alias and re-read levels, so that a diagnostic names the real source and line.
void pop_pushed_sources();
// Resets the backslash-newline state at the start of a token.
void reset_input_state();
// Pushes a copy of text (in the current frame's area) to be read again before the rest.
void push_reread(const char *text, size_t len);

// While one is open, every character read is also appended to it; giving a character back
// removes it again. Used to keep the raw text of $((...)) and ((...)).
//
// Open captures nest, and an inner one's text is a tail of the outer one's, so all of them
// live in one shared buffer: a character read is stored once however deep the nesting, and a
// capture is its start offset (plus, at most, one opening character of its own).
struct lex_capture {
    lex_capture *next;
    size_t start;  // offset of its text in the shared buffer
    size_t end;    // end of its text once closed
    bool closed;
    char prefix;  // its own opening character not in the shared buffer, or 0
};
extern lex_capture *lex_captures;  // innermost first
extern xstring lex_capture_buf;    // the shared buffer, in the permanent area
extern size_t lex_capture_len;     // bytes in it
void capture_add(int c);
void capture_drop(size_t n);  // the last n characters read are taken back

// ==== lex.cpp: the lexer ====

// Tokens other than single characters (which are their own codes: ; & | ( ) newline, 0 at
// the end of input).
enum token_code : int {
    TOK_WORD = 0x100,  // yylval.word
    TOK_ANDIF = 0x101,
    TOK_ORIF = 0x102,
    TOK_BREAK = 0x103,  // ;;
    TOK_IF = 0x104,
    TOK_THEN = 0x105,
    TOK_ELSE = 0x106,
    TOK_ELIF = 0x107,
    TOK_FI = 0x108,
    TOK_CASE = 0x109,
    TOK_ESAC = 0x10a,
    TOK_FOR = 0x10b,
    TOK_SELECT = 0x10c,
    TOK_WHILE = 0x10d,
    TOK_UNTIL = 0x10e,
    TOK_DO = 0x10f,
    TOK_DONE = 0x110,
    TOK_IN = 0x111,
    TOK_FUNCTION = 0x112,
    TOK_TIME = 0x113,
    TOK_REDIR = 0x114,       // yylval.redir
    TOK_DPAREN = 0x115,      // ((
    TOK_BANG = 0x116,        // !
    TOK_DBRACKET = 0x117,    // [[
    TOK_COPROC = 0x118,      // |&
    TOK_BREAK_TEST = 0x119,  // ;| and ;;&
    TOK_FALLTHRU = 0x11a,    // ;&
};

// yylex flags.
inline constexpr int LX_CONTIN = 0x001;        // read here-doc bodies at a newline, go on
inline constexpr int LX_ONEWORD = 0x002;       // the rest of the input is one word
inline constexpr int LX_ALIAS = 0x004;         // aliases are expanded
inline constexpr int LX_KEYWORD = 0x008;       // reserved words are recognised
inline constexpr int LX_LETEXPR = 0x010;       // the expression of ((...))
inline constexpr int LX_VARASN = 0x020;        // name[ reads a subscript
inline constexpr int LX_HEREDOC_BODY = 0x040;  // here-document body rules
inline constexpr int LX_ESACONLY = 0x080;      // only esac and } are reserved
inline constexpr int LX_ARGWORD = 0x100;       // an argument of a simple command
inline constexpr int LX_HEREDELIM = 0x200;     // a here-document delimiter
inline constexpr int LX_QUOTED_INPUT = 0x400;  // byte 0x02 quotes the byte after it
inline constexpr int LX_REGEX = 0x800;         // the regular expression after =~

union token_value {
    char *word;
    io_redir *redir;
};
extern token_value yylval;  // the word or redirection of the last token
extern char ident_buf[65];  // plain text of the last word when it is short and unquoted
inline constexpr int NHEREDOCS = 10;
struct heredoc_list {
    io_redir *items[NHEREDOCS];
    int count;
};
extern heredoc_list heredoc_queue;  // here-documents of the current line, in order
extern int funsub_close;            // ')' or '}' while a nested list is parsed, else 0

int yylex(int flags);
// Syntax error of the lexer and the parser: pops pushed-back levels, discards the rest of
// the line, reports and unwinds.
[[noreturn]] void lex_error(const char *fmt, ...) VELL_PRINTF(1, 2);
// Reads the body of one queued here-document into r->body.
void read_heredoc(io_redir *r);

// ==== lex_word.cpp: encoded words ====

// Word codes. An enc_word is a run of items, each a code byte and its operands, ending with
// WD_END; operand strings of the substitution codes are opaque and NUL-terminated.
enum word_code : std::uint8_t {
    WD_END = 0,
    WD_LIT = 1,       // + character
    WD_QLIT = 2,      // + character, quoted
    WD_CMDSUB = 3,    // + printed command list, NUL
    WD_ARITHSUB = 4,  // + expression as typed, NUL
    WD_DQ_OPEN = 5,   // a quote mark: " ' or $'
    WD_DQ_CLOSE = 6,
    WD_PARAM_OPEN = 7,   // + kind ('X' or '{') + name, NUL
    WD_PARAM_CLOSE = 8,  // + kind ('X' or '}')
    WD_PAT_OPEN = 9,     // + operator (@ * + ? ! or blank)
    WD_PAT_ALT = 10,
    WD_PAT_CLOSE = 11,
    WD_PARAM_DELIM = 12,  // + ':' '/' or '}' (which also closes the substitution)
    WD_FUNCSUB = 14,      // + printed command list, NUL
    WD_VALUESUB = 15,     // + printed command list, NUL
    WD_BQ_CMDSUB = 16,    // + raw command text, NUL
    WD_RAW_FUNCSUB = 17,  // + raw command text, NUL (built by the editor only)
};

// Position just behind where the scan stopped (see lex_word.cpp for the codes it stops at).
const char *wdscan(const char *wp, int code);
char *wdcopy(const char *wp, mem_area *ap);
inline size_t wdsize(const char *wp)
{
    return static_cast<size_t>(wdscan(wp, WD_END) - wp);
}
// Size of the item at wp: its code byte and its operands.
inline size_t wd_item_size(const char *wp)
{
    switch (static_cast<unsigned char>(*wp)) {
        case WD_LIT:
        case WD_QLIT:
        case WD_PARAM_CLOSE:
        case WD_PAT_OPEN:
        case WD_PARAM_DELIM:
            return 2;
        case WD_CMDSUB:
        case WD_ARITHSUB:
        case WD_FUNCSUB:
        case WD_VALUESUB:
        case WD_BQ_CMDSUB:
        case WD_RAW_FUNCSUB:
        case WD_PARAM_OPEN:  // the kind byte is never NUL
            return std::strlen(wp + 1) + 2;
        default:
            return 1;
    }
}

// Plain text: a word of literal characters alone. With PT_QUOTED quoted characters count
// too, with PT_MARKS quote marks are passed over. Copies the text (at most max characters,
// then a NUL) to buf unless buf is null and returns its length; -1 for a word holding
// anything else, or more than max characters.
inline constexpr unsigned PT_QUOTED = 0x1;
inline constexpr unsigned PT_MARKS = 0x2;
// Inline: what and buf are constants at every call, and the command-name checks are hot.
inline long plain_text(const char *w, unsigned what, char *buf, size_t max)
{
    size_t n = 0;
    for (;;) {
        int c = static_cast<unsigned char>(*w);
        if (c == WD_END)
            break;
        if ((c == WD_DQ_OPEN || c == WD_DQ_CLOSE) && (what & PT_MARKS)) {
            w++;
            continue;
        }
        if ((c != WD_LIT && (c != WD_QLIT || !(what & PT_QUOTED))) || n == max)
            return -1;
        if (buf)
            buf[n] = w[1];
        n++;
        w += 2;
    }
    if (buf)
        buf[n] = '\0';
    return static_cast<long>(n);
}
// Whether w is exactly the unquoted text.
bool plain_text_is(const char *w, const char *text);

// Assignment shapes: an unquoted name followed by = or +=. ASG_SUBSCRIPT allows an
// unquoted [...] between them, ASG_BARE asks for nothing behind the '='.
inline constexpr unsigned ASG_SUBSCRIPT = 0x1;
inline constexpr unsigned ASG_BARE = 0x2;
bool is_assignment(const char *w, unsigned shape);
// Behind the unquoted name at the start of w (and its unquoted [...] when subscript is set);
// null when w does not start with one.
const char *name_shape_end(const char *w, bool subscript);

// Backslash escapes of print and $'...'. decode_escape is called with *pos just behind the
// backslash; it returns a byte value 0-255, ESC_UNICODE + code point, ESC_STOP for \c, or
// ESC_NONE (with *pos unchanged) when the text there is no escape.
inline constexpr int ESC_NONE = -1;
inline constexpr int ESC_STOP = -2;
inline constexpr int ESC_UNICODE = 256;
int decode_escape(const char **pos);
// The same over a character reader, for the lexer: next() yields the following character
// (NUL at the end), back(c) returns one character that was looked at but not used.
int decode_escape_fn(int (*next)(void *), void (*back)(int, void *), void *arg);

// ==== syn.cpp: the parser ====

extern name_table keywords;  // reserved words; type 6, val.i the token

tnode *new_tnode(int kind);  // zeroed, in the current frame's area
tnode *new_tnode(int kind, tnode *left, tnode *right);

// Parser entry of the command loop: one complete command from the source. Returns none for
// an empty line and a childless TIFBODY at the end of input.
tnode *compile(input_source *s, bool use_aliases);
// Recursive parse for $( ), ${ ;} and ${| ;}: a compound list up to the token `close`
// (')' or '}'); the lexer saves and restores the parser state around it.
tnode *parse_subst_list(int close);
// The parser's pending-token state, saved by nested parses.
struct parser_state {
    int token;         // current token
    bool pushed_back;  // the current token is to be returned again
    int open_token;    // token that opened the innermost unfinished construct, 0 if none
    int open_line;     // line where it started
};
void parser_state_save(parser_state *ps);  // save, then reset for a fresh parse
void parser_state_restore(const parser_state *ps);
// Reports "syntax error: <what> '<token>'" for the current token (what defaults to
// "unexpected") and unwinds.
[[noreturn]] void syntax_error(const char *what);
// Token text for messages: reserved words, operators, "newline"; none for other codes.
const char *token_name(int token);
int reserved_word(const char *name);  // its token, or 0

// ==== tree.cpp: command trees ====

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

// TSIMPLE::aux bit set by the command loop for the last command of a -c string.
inline constexpr std::uint16_t TAUX_RUN_IN_PLACE = 0x800;

// Every field exists in every node; unused ones are empty. Words are enc_words.
struct tnode {
    char **words;       // NULL-terminated
    char **assigns;     // NULL-terminated; for-list, case patterns
    io_redir **redirs;  // NULL-terminated, or none
    tnode *left;
    tnode *right;
    char *text;
    int line_no;
    std::uint16_t kind;
    std::uint16_t aux;  // TCASEITEM: terminator character << 8
};

// Tree printing. Directives: %c %s %d %u, %S enc_word, %R io_redir, %T tree, %N newline or
// blank, %; separator. String streams print on one line, other streams over several.
shf *print_tree(shf *sh, int indent, const char *fmt, ...);
char *format_tree(char *buf, int size, const char *fmt, ...);
// Set while a tree is printed for a listing (a job's command), which is never read again:
// command names then go without the backslash that keeps aliases off them.
extern bool tree_listing;
void print_word(shf *sh, const char *word, int depth, bool reinput);
char *word_text(const char *word, bool reinput);  // in the current frame's area
void print_redirection(shf *sh, const io_redir *r);
void print_function(shf *sh, int indent, bool keyword_form, const char *name, const tnode *body);
tnode *copy_tree(const tnode *t, mem_area *ap);
void free_tree(tnode *t, mem_area *ap);
// name=<<EOF or name+=<<EOF with nothing else on the command: the body is the value.
bool is_heredoc_assignment(const tnode *t);

// ==== eval.cpp: word expansion ====

// Expansion flags: what the caller wants from one word.
inline constexpr unsigned XP_SPLIT = 0x0001;         // field splitting of substitution results
inline constexpr unsigned XP_GLOB = 0x0002;          // file-name generation
inline constexpr unsigned XP_PATTERN = 0x0004;       // result is a pattern: marks stay
inline constexpr unsigned XP_TILDE = 0x0008;         // tilde-prefix at the start of the word
inline constexpr unsigned XP_ASSIGN = 0x0020;        // tilde-prefixes after unquoted = and :
inline constexpr unsigned XP_BRACE = 0x0040;         // brace expansion
inline constexpr unsigned XP_OPERAND = 0x0100;       // operand inside ${...}
inline constexpr unsigned XP_ASSIGN_CHECK = 0x0200;  // assignment-shaped words as assignments
inline constexpr unsigned XP_MARKDIRS = 0x0400;      // directories from globbing get a /
inline constexpr unsigned XP_REGEX = 0x0800;         // quoted characters stay literal in a regex
inline constexpr unsigned XP_SINGLE = 0x1000;        // one string wanted
inline constexpr unsigned XP_HEREDOC = 0x2000;       // here-document body
inline constexpr unsigned XP_NEWLINE = 0x4000;       // every field gets a newline
inline constexpr unsigned XP_SUBPAT = 0x8000;        // substitution results parsed as patterns

// In a marked field PAT_MARK makes the next byte an active pattern or brace character; a data
// byte 0x07 is written doubled.
inline constexpr unsigned char PAT_MARK = 0x07;

// Fields in the order they are finished; grows by doubling. Lives in the current frame's area.
struct field_list {
    char **items;
    size_t count;
    size_t cap;
    bool borrowed;  // items is the caller's fixed array: fields beyond cap are dropped
};
void field_list_init(field_list *fl, size_t cap);
void field_list_add(field_list *fl, char *field);

void expand(const char *word, field_list *list, unsigned flags);
// A word beginning with name[subscript] as the script wrote it, with the subscript expanded,
// so that the name can be taken as data afterwards.
const char *expand_written_subscript(const char *word);
char *expand_to_string(const char *word, unsigned flags);
char *expand_one_string(const char *word, unsigned flags);

// Slot -1 of the result is free for an interpreter path.
char **expand_argument_vector(char **words, unsigned flags);
char *expand_text(const char *text, unsigned flags);
// Removes the marks of a marked field in place (the result is never longer).
void unmark_field(char *field);
extern char null_string[];  // the shared empty string
// Matches a subject against a marked pattern (filename: a leading . must be matched
// literally).
bool marked_match(const char *subject, const char *pat, bool filename);

// Status of the last command substitution of a simple command (its status when it has no
// command word).
extern int subst_exit_status;

// ==== eval_tilde.cpp: tilde-prefixes ====

// What a tilde-prefix (the text behind ~) stands for, or nullptr when it stands for nothing.
const char *tilde_value(const char *prefix);

// The home directory of a user, from a cache kept for the life of the shell; nullptr for an
// unknown user.
const char *tilde_user_home(const char *user);

// ==== eval_param.cpp: parameter operators ====

// The operators that work on a value once it is known. `open` is the WD_PARAM_OPEN of the
// substitution, for messages. Results live in the current frame's area.
// op: '#' or '%', doubled with 0x100. Sets VEX_MATCH on a match.
const char *param_trim(const char *value, const char *pattern, int op);
// ops points at the offset field (behind ':' and the blank).
const char *param_substring(const char *value, const char *ops, const char *open);
// ops points at the pattern field; op is '/', '/' | 0x100 (global) or '/' | 0x200 (@/).
const char *param_replace(const char *value, const char *ops, int op, const char *open);
const char *param_hash(const char *value);     // @#
const char *param_quote(const char *value);    // @Q
const char *param_visible(const char *value);  // @^
// ${%name}: the display width, "-1" when a character has none.
const char *param_width(const char *value);

// ==== eval_subst.cpp: command and value substitution ====

// The word's expansion changes nothing in the shell and reads no value made when read: the
// same in a child as in the shell itself.
bool inert_word(const char *wp);

// Command and value substitution. Returns the value to expand (trailing newlines removed,
// NUL bytes dropped), or none when the command is empty; sets subst_exit_status.
char *run_substitution(int code, const char *text);

// ==== expr.cpp: arithmetic ====

// Evaluates text into target: an integer target gets the value (and the result's base when
// it has none), any other gets the decimal text. Returns 1, or 0 after a reported error when
// return_on_error is set; otherwise errors unwind with UNW_ERROR. Whatever reaches the
// evaluator has been expanded already (or is data outright), so subscripts inside it are
// evaluated as arithmetic only, never expanded as words again.
int arith_eval(tentry *target, const char *text, bool return_on_error, bool arith_context);
int arith_eval_int(const char *text, std::int32_t *result, bool return_on_error,
                   bool arith_context);
// Text of $((expr)) for the expander: a leading # shows the result unsigned. Errors unwind.
char *arith_subst_text(const char *expr);
// let: the status is 0 when the last expression is not zero, 2 after an expression error.
int c_let(const char **wp);
// Nonzero while the evaluator runs: subscripts met there are not expanded as words.
extern int arith_data_depth;

// ==== exprtok.cpp: arithmetic operators ====

// Operator tokens: the code is the index in the operator table; the last four codes follow.
enum arith_token_code : std::uint8_t {
    AOP_INC = 0,
    AOP_DEC = 1,
    AOP_EQ = 2,
    AOP_NE = 3,
    AOP_ASN = 4,
    AOP_MULASN = 5,
    AOP_DIVASN = 6,
    AOP_MODASN = 7,
    AOP_ADDASN = 8,
    AOP_SUBASN = 9,
    AOP_ROLASN = 10,
    AOP_RORASN = 11,
    AOP_SHLASN = 12,
    AOP_SHRASN = 13,
    AOP_ANDASN = 14,
    AOP_XORASN = 15,
    AOP_ORASN = 16,
    AOP_ROL = 17,
    AOP_ROR = 18,
    AOP_SHL = 19,
    AOP_SHR = 20,
    AOP_LE = 21,
    AOP_GE = 22,
    AOP_LT = 23,
    AOP_GT = 24,
    AOP_LAND = 25,
    AOP_LOR = 26,
    AOP_MUL = 27,
    AOP_DIV = 28,
    AOP_MOD = 29,
    AOP_ADD = 30,
    AOP_SUB = 31,
    AOP_BAND = 32,
    AOP_BXOR = 33,
    AOP_BOR = 34,
    AOP_QUEST = 35,
    AOP_COMMA = 36,
    AOP_BNOT = 37,
    AOP_LNOT = 38,
    AOP_OPEN = 39,
    AOP_CLOSE = 40,
    AOP_COLON = 41,
    AOP_VAR = 42,
    AOP_LIT = 43,
    AOP_END = 44,
    AOP_BAD = 45,
};
// The operator table, ended by an empty string, with its lengths and precedence levels
// (1 binds tightest, 13 loosest; 0 for operators outside the binary levels).
extern const char arith_op_text[AOP_VAR + 1][4];
extern const std::uint8_t arith_op_len[AOP_VAR + 1];
extern const std::uint8_t arith_op_level[AOP_VAR + 1];

// ==== eval_glob.cpp: file-name generation and brace expansion ====

// File-name generation over a marked field: the matching names, sorted, or the field itself
// un-marked when nothing matches.
void glob_field(char *field, field_list *list, unsigned markdirs);
// Brace expansion of a marked field from position start; glob: each result is globbed too.
void brace_expand(field_list *list, const char *field, size_t start, unsigned markdirs, bool glob);

// ==== exec.cpp: tree execution ====

// Execution flags passed down the tree.
inline constexpr unsigned XREPLACE = 0x0001;      // run here and exit with the node's status
inline constexpr unsigned XCHILD = 0x0002;        // run in a child process
inline constexpr unsigned XBACKGROUND = 0x0004;   // do not wait
inline constexpr unsigned XPIPEI = 0x0008;        // join the current pipeline job
inline constexpr unsigned XPIPEOUT = 0x0010;      // not the last command of a pipeline
inline constexpr unsigned XSUBST = 0x0020;        // runs for a command or value substitution
inline constexpr unsigned XCLOSEPARENT = 0x0040;  // parent closes the descriptor passed along
inline constexpr unsigned XCLOSECHILD = 0x0080;   // child closes the descriptor passed along
inline constexpr unsigned XERRIGNORE = 0x0100;    // no ERR trap, no errexit
inline constexpr unsigned XCOPROCESS = 0x0200;
inline constexpr unsigned XTIMED = 0x0400;       // under time
inline constexpr unsigned XPIPESTATUS = 0x0800;  // the wait fills PIPESTATUS
// A return met here ends its function by return_pending: every node that passes the flag on
// stops after a part that set it.
inline constexpr unsigned XRETURN = 0x1000;
// Set by a return run with XRETURN; the function call clears it.
extern bool return_pending;
// The argument vector of the simple command that runs with XRETURN, so that the return
// builtin knows it is that command and not one nested inside it.
extern const char **quick_return_argv;

// Runs a tree and returns its status. errors_expected (may be none) is set by && || ! so
// that the failure of their last command does not trigger errexit further up.
int execute(tnode *t, unsigned flags, bool *errors_expected);
// The command line number of the node being run (for LINENO and messages).
extern int current_line;

// ==== exec_simple.cpp: simple commands ====

int run_simple_command(tnode *t, tentry *cmd, const char **argv, unsigned flags,
                       bool *errors_expected);
int define_function(const char *name, tnode *t);
[[noreturn]] void exec_child(tnode *t);

// Depth of nested function calls, dot scripts and evals; bounded so that runaway recursion
// is an error, not a stack overflow.
extern int exec_nesting;
inline constexpr int MAX_EXEC_NESTING = 10000;
void check_nesting(const char *what);
bool stack_exhausted();  // past the share of the stack that nesting may use
void note_stack_base();  // where nesting is measured from: the first command run
// The shares of the stack (its soft limit, or 64 MiB when it has none) that nesting may use.
// Commands stop short of the parser, so that an eval string deep down can still be parsed.
inline constexpr unsigned STACK_EIGHTHS_EXEC = 5;
inline constexpr unsigned STACK_EIGHTHS_PARSE = 6;
std::size_t stack_share(unsigned eighths);

// ==== exec_search.cpp: command search ====

// Command search. Command records are tentry records whose type is the kind.
inline constexpr int CMD_BUILTIN = 1;
inline constexpr int CMD_FUNCTION = 2;
inline constexpr int CMD_EXTERNAL = 4;
inline constexpr int CMD_TRACKED = 7;
// Function record flags (next to VF_DEFINED, VF_ISSET: body present, VF_ALLOC: body owned,
// VF_TRACE: typeset -t).
inline constexpr std::uint32_t FN_INUSE = 0x800000;     // a call is running
inline constexpr std::uint32_t FN_DELETED = 0x1000000;  // redefined or unset while running
inline constexpr std::uint32_t FN_KEYWORD = 0x8000000;  // defined with the function keyword
// Builtin entry flags (tentry::flags, next to the shared VF_ALLOC/VF_DEFINED/VF_ISSET bits).
// The character in front of each is the property prefix used in builtin_tab.
inline constexpr std::uint32_t BF_KEEP_ASSIGN = 0x100;    // = assignments before it persist
inline constexpr std::uint32_t BF_SPECIAL = 0x1000;       // * POSIX special builtin
inline constexpr std::uint32_t BF_DEFER_ALWAYS = 0x2000;  // ~ a function/program of the name wins
inline constexpr std::uint32_t BF_DEFER_OPTS =
    0x4000;                                            // ! ... when the first argument is an option
inline constexpr std::uint32_t BF_DECL_UTIL = 0x8000;  // ^ declaration utility
inline constexpr std::uint32_t BF_MODIFIER = 0x10000;  // - command modifier (command, builtin)
inline constexpr std::uint32_t BF_OUTER_ARGS = 0x20000;  // # works on the outer positionals
// Lookup flags.
inline constexpr int LOOKUP_SPECIAL = 0x01;
inline constexpr int LOOKUP_FUNC = 0x02;
inline constexpr int LOOKUP_BUILTIN = 0x04;
inline constexpr int LOOKUP_PATH = 0x08;
inline constexpr int LOOKUP_DEFPATH = 0x10;
// An external record without VF_ISSET carries the error of the failed search in aux_int.
tentry *find_command(const char *name, int flags);

// What a simple command's name runs. Every way of running a simple command asks
// choose_command, so that they all run the same thing.
enum command_kind : std::uint8_t {
    CK_SPECIAL,   // a special builtin
    CK_BUILTIN,   // a regular builtin
    CK_FUNCTION,  // a function, or one declared for loading from FPATH
    CK_PROGRAM,   // a program found along PATH or named by its path
    CK_MISSING,   // nothing to run: a failed search keeps its error in aux_int
};
struct command_choice {
    tentry *cmd;
    command_kind kind;
};
inline command_kind kind_of_command(const tentry *cmd)
{
    if (!cmd)
        return CK_MISSING;
    if (cmd->type == CMD_BUILTIN)
        return cmd->flags & BF_SPECIAL ? CK_SPECIAL : CK_BUILTIN;
    if (cmd->type == CMD_FUNCTION)
        return CK_FUNCTION;
    return cmd->flags & VF_ISSET ? CK_PROGRAM : CK_MISSING;
}
// Looks the name up as lookup (LOOKUP_*) says.
inline command_choice choose_command(const char *name, int lookup)
{
    tentry *cmd = find_command(name, lookup);
    return { cmd, kind_of_command(cmd) };
}
// How a simple command may run other than in a child that expands its own words: such a
// shortcut expands them in the shell, so it is open only to words whose expansion changes
// nothing in the shell and reports nothing.
enum command_route : std::uint8_t {
    ROUTE_USUAL,    // builtins and functions in the shell, programs in a child
    ROUTE_CAPTURE,  // a substitution: in the shell, its output kept in memory
    ROUTE_SPAWN,    // a pipeline element: the child only starts the program
};
// Whether the builtin called with argv (its name alone when the rest is not known yet) does
// nothing but write to standard output, which print_capture can then take: print, echo or
// printf with no option that reaches a descriptor, the history, a variable or an error.
bool output_only_call(const tentry *bi, const char *const *argv);
// Asked before t's words are expanded: whether they and the shell's options leave the route
// open. Assignments change the shell; a trace or an unset parameter would be reported by the
// shell instead of the child. What the shell's own redirections need is for the route to
// look at (a substitution takes none); a restricted shell has its own rules for starting
// programs. A substitution has looked up its command word already, which it does only for
// plain text.
inline bool shortcut_possible(const tnode *t, command_route route)
{
    if ((t->assigns && t->assigns[0]) || !t->words || !t->words[0] || opts[FXTRACE] ||
        opts[FNOUNSET])
        return false;
    if (route == ROUTE_CAPTURE ? t->redirs && t->redirs[0] : opts[FRESTRICTED])
        return false;
    for (char **w = t->words + (route == ROUTE_CAPTURE); *w; w++)
        if (!inert_word(*w))
            return false;
    return true;
}
// Asked once the command is chosen: the route it may take, given the words it is called with
// (expanded; only the name before the rest are expanded), or ROUTE_USUAL.
inline command_route shortcut_route(const command_choice &c, const char *const *argv,
                                    command_route route)
{
    if (route == ROUTE_CAPTURE)
        return c.kind == CK_BUILTIN && output_only_call(c.cmd, argv) ? route : ROUTE_USUAL;
    return route == ROUTE_SPAWN && c.kind == CK_PROGRAM ? route : ROUTE_USUAL;
}
tentry *find_builtin(const char *name);
const char *search_path(const char *name, const char *list, int mode, int *errp);
int check_access(const char *path, int mode);

// The function record of the name in the innermost scope that has one; with create, a
// missing one is entered in the global scope (defined, no body).
tentry *find_function(const char *name, std::uint32_t h, bool create);
void flush_tracked(bool all);
// The system's path for the standard utilities, or the built-in default.
const char *default_command_path();

// ==== exec_redir.cpp: redirections ====

// Performs a node's redirections in order, saving descriptors 0-9 in the current frame.
// False after a failure (already reported).
bool perform_redirections(tnode *t, tentry *cmd);
// A descriptor reading the expanded contents, or -2 after a reported error.
int here_document_descriptor(io_redir *r);
// The expanded contents in the permanent area, or none after a reported error.
char *here_document_string(io_redir *r);
// The exec builtin without a command: the node's redirections stay in force.
int c_exec(const char **wp);
// Saves a descriptor 0-9 in the current frame (once per frame); restoring puts the saved
// copy back at once and the frame forgets it.
void frame_save_fd(int fd);
void frame_restore_fd(int fd);

// ==== jobs.cpp: job table and process creation ====

struct coproc_rec {
    int read;   // shell reads the coprocess's output here
    int readw;  // shell's copy of the write side of that pipe
    int write;  // shell writes the coprocess's input here
    int njobs;
    int job;
    bool nonblocking;  // read is the shell's alone and does not block
};
extern coproc_rec coproc;
int coproc_fd(int mode, const char **message);
void coproc_read_close(int fd);
void coproc_readw_close(int fd);
void coproc_write_close(int fd);
void coproc_cleanup(bool reuse);
// The coprocess's output is about to be read by someone other than the read builtin.
void coproc_read_shared();

enum job_state : std::uint8_t {
    JS_RUNNING = 0,
    JS_EXITED = 1,
    JS_SIGNALLED = 2,
    JS_STOPPED = 3,
};

inline constexpr unsigned JF_STARTED = 0x001;      // every process is forked
inline constexpr unsigned JF_WAITING = 0x002;      // the shell waits for it
inline constexpr unsigned JF_WAIT_NOTIFY = 0x004;  // waited for by the wait builtin
inline constexpr unsigned JF_SUBST = 0x008;        // command or value substitution
inline constexpr unsigned JF_FOREGROUND = 0x010;
inline constexpr unsigned JF_SAVED_MODES = 0x020;
inline constexpr unsigned JF_CHANGED = 0x040;  // state changed, not yet reported
inline constexpr unsigned JF_KNOWN = 0x080;    // $! was read for it
inline constexpr unsigned JF_ZOMBIE = 0x100;   // finished, kept for $! and wait
inline constexpr unsigned JF_REMOVE = 0x200;
inline constexpr unsigned JF_USE_MODES = 0x400;
inline constexpr unsigned JF_SAVED_GROUP = 0x800;

inline constexpr unsigned JW_INTERRUPT = 0x1;
inline constexpr unsigned JW_ASYNC_NOTIFY = 0x2;
inline constexpr unsigned JW_STOPPED_WAIT = 0x4;
inline constexpr unsigned JW_PIPESTATUS = 0x8;

inline constexpr int PROC_COMMAND_SIZE = 236;

struct proc {
    proc *next;
    pid_t pid;
    int state;
    int status;  // raw wait status
    char command[PROC_COMMAND_SIZE];
};

struct termios;

struct job {
    job *next;
    proc *procs;
    proc *last_proc;
    struct termios *saved_modes;  // kept with the record when it is reused
    pid_t saved_pgrp;             // the terminal's group when the job stopped
    long sys_sec, sys_usec, user_sec, user_usec;
    pid_t pgrp;
    pid_t parent;  // the shell process that created it
    int number;    // -1 for a zombie
    unsigned flags;
    int state;
    int status;
    int age;
    int coproc_gen;
};

extern job *job_list;
extern job *last_job;
extern job *async_job;
extern pid_t async_pid;  // $!

int exchild(tnode *t, unsigned flags, bool *errors_expected, int close_fd);
int wait_job(job *j, unsigned flags, const char *reason);
int wait_last();
void start_substitution_job();
void mark_known();
void remove_job(job *j, const char *reason);
// Reaps every child that changed state into the job table, without blocking.
void reap_children();
// The processor time of every process the job layer has reaped so far, in microseconds.
void reaped_times(long long *user_us, long long *sys_us);
// Waits until fd is readable or a child changed state (taken into the job table then),
// at most until the timeout (none: no limit). Returns 1 readable, 0 reaped, 2 timed out,
// -1 with errno after another signal.
int wait_input_or_child(int fd, const struct timespec *timeout);
bool children_changed();  // a SIGCHLD came since the last reaping
// Exit processing and the shutdown before exec of a program.
void job_shutdown();
[[noreturn]] void leave_replaced();  // the end of a command that took the process's place

// Pipelines and coprocesses, run by the tree interpreter.
int exec_pipeline(tnode *t, unsigned flags);
int exec_coprocess(tnode *t, unsigned flags);
int c_wait(const char **wp);
int c_jobs(const char **wp);
int c_fg(const char **wp);
void jobs_init();
void job_notify();
int list_jobs(const char *spec, int selector, int only_changed);
int resume_job(const char *spec, bool background);
int kill_job(const char *spec, int sig);
int wait_for(const char *spec, int *signal_status);

// Warns and returns 1 when jobs are stopped (or, for a login shell, running).
int stopped_or_running();
// Visible form of text: control characters as ^X (with backslash set, ^ and \ escaped too).
void put_visible(shf *sh, const char *text, bool backslash);

// ==== jobs_ctl.cpp: job control and terminal modes ====

// Job control. tty_control: the terminal's foreground group is the shell's to move;
// tty_orig_pgrp: the group the terminal had before the shell took it (-1 when none).
extern bool tty_control;
extern pid_t tty_orig_pgrp;
void job_init(int nonblock_outcome);
void job_control(bool on);
// In a forked child under job control: the stop signals get what programs are to get.
void job_child_signals();
// In a forked child: the terminal is not the child's to manage.
void tty_child_forget();
bool tty_modes_valid();
void tty_save_shell_modes();
void tty_set_shell_modes(bool drain);
void tty_save_job_modes(job *j);
void tty_set_job_modes(job *j);
void job_suspend();

// ==== var.cpp: variables and scopes ====

// Variable flags (tentry::flags). VF_ALLOC, VF_DEFINED and VF_ISSET are shared with all name
// tables and live in var_table.cpp's section.
inline constexpr std::uint32_t VF_EXPORT = 0x8;
inline constexpr std::uint32_t VF_TRACE = 0x10;
inline constexpr std::uint32_t VF_SPECIAL = 0x100;  // get/set/unset hooks run
inline constexpr std::uint32_t VF_INTEGER = 0x200;
inline constexpr std::uint32_t VF_RDONLY = 0x400;
inline constexpr std::uint32_t VF_LOCAL = 0x800;   // declare request: current scope; not kept
inline constexpr std::uint32_t VF_NOREF = 0x1000;  // a name reference that is not followed
inline constexpr std::uint32_t VF_ARRAY = 0x2000;  // base entry of an indexed array
inline constexpr std::uint32_t VF_LJUST = 0x4000;
inline constexpr std::uint32_t VF_RJUST = 0x8000;
inline constexpr std::uint32_t VF_ZEROFIL = 0x10000;
inline constexpr std::uint32_t VF_LCASE = 0x20000;
inline constexpr std::uint32_t VF_UCASE = 0x40000;
inline constexpr std::uint32_t VF_UNSIGNED = 0x80000;
inline constexpr std::uint32_t VF_STALE = 0x100000;   // PIPESTATUS marker of the executor
inline constexpr std::uint32_t VF_IMPORT = 0x200000;  // from the environment, not assigned since
inline constexpr std::uint32_t VF_LOCAL_COPY = 0x400000;  // declare request; not kept
inline constexpr std::uint32_t VF_ELEMENT = 0x2000000;    // array element record
inline constexpr std::uint32_t VF_NAMEREF = 0x4000000;
// Marks of the arithmetic evaluator, never on listed variables.
inline constexpr std::uint32_t VF_EXPR_DUMMY = 0x40;  // stands for a variable in a skipped operand
inline constexpr std::uint32_t VF_EXPR_EVAL = 0x80;   // its text is being evaluated
// Attributes a new local takes over from the outer variable.
inline constexpr std::uint32_t VF_COPY_ATTRS = VF_EXPORT | VF_INTEGER | VF_RDONLY | VF_LJUST |
                                               VF_RJUST | VF_ZEROFIL | VF_LCASE | VF_UCASE |
                                               VF_UNSIGNED | VF_STALE;

// set_str modes.
inline constexpr int SS_RETURN_ERROR = 0x1;  // warn and return false instead of unwinding
inline constexpr int SS_NO_RDONLY = 0x4;     // skip the read-only check
// unset modes.
inline constexpr int UNS_ALL = 0x1;    // the whole variable with every element
inline constexpr int UNS_VALUE = 0x2;  // only the value

// Scope flags.
inline constexpr unsigned SCF_GETOPTS_SAVED = 0x1;
inline constexpr unsigned SCF_ENV_BOUNDARY = 0x2;    // building the environment stops here
inline constexpr unsigned SCF_OUTER_ARGS = 0x20000;  // builtin uses the outer positionals

struct scope_block {
    mem_area area;      // variables and functions created in this scope
    const char **argv;  // positional parameters, NULL-terminated; argv[0] is $0
    int argc;           // $#
    scope_block *parent;
    name_table vars;             // initial shift 0
    name_table funcs;            // initial shift 0
    getopt_state getopts_saved;  // restored at pop with SCF_GETOPTS_SAVED
    unsigned flags;
    // The block that set made for the positional parameters (slot 0 holds its vector's
    // length), so the next set can free it while argv still points into it.
    std::uintptr_t *args_block;
    // Unique for the life of the shell (a block's address may be reused), and larger than
    // every serial of the scopes around it.
    unsigned long serial;
};

// Filled in by lookups of special parameters ($?, $1, ...) and reused by the next one.
extern tentry *scratch_var;
// Whether the last lookup named a subscript.
extern bool lookup_had_subscript;

void init_vars();  // the scratch record and the global scope; current frame gets it
// Frees a scope left without pop_scope (reclaim_env): no special-variable restoration.
void discard_scope(scope_block *sc);
scope_block *global_scope();
void push_scope();
void pop_scope();

tentry *lookup(const char *name, bool create);
inline tentry *global(const char *name)
{
    return lookup(name, true);
}
tentry *local(const char *name, bool copy_attrs);
tentry *array_base(const char *name);
// Finds a variable without following a final name reference (typeset -n/+n).
tentry *lookup_noref(const char *name, bool local_scope, bool copy_attrs);

char *value_text(tentry *vp);  // never none; "" when unset
// The value of the variable so named, or none when it is not set.
const char *value_if_set(const char *name);
// Integer value and base; false with errno EINVAL when the value is no number.
bool get_int(tentry *vp, std::int32_t *value, int *base, bool arith_mode);
bool set_str(tentry *vp, const char *text, int mode);
void set_int(tentry *vp, std::int32_t n, int base);
void set_int_keep(tentry *vp, std::int32_t n);
bool copy_int(tentry *dest, tentry *src, bool arith_mode);
void unset(tentry *vp, int mode);
void remove_var(tentry *vp);  // unset; in an inner scope the name goes from it
char **build_environment();
// Counts changes to exported variables (values and attributes) that the environment kept
// for the scopes around the innermost one may depend on, so it is rebuilt only after one.
// The innermost scope is read afresh for every program, so its changes need no count.
extern unsigned long env_generation;
extern unsigned long env_cached_serial;
inline void env_touch_always(const tentry *vp)
{
    if (!e->scope || vp->area != &e->scope->area || e->scope->serial <= env_cached_serial)
        env_generation++;
}
inline void env_touch(const tentry *vp)
{
    if (vp->flags & VF_EXPORT)
        env_touch_always(vp);
}
// Text to integer; base reports the base used (10 when none was given).
bool text_to_int(const char *text, std::int32_t *value, int *base, bool arith_mode, bool octal);
size_t entry_size(size_t name_len);              // a tentry holding a name of that length
void append_text(tentry *vp, const char *text);  // plain text variable, owned and set

// Name syntax on plain text: end of the name (with a balanced subscript when allowed), or
// text itself when it does not start with a name.
const char *skip_name(const char *text, bool allow_subscript);
bool is_name(const char *text);  // the whole text is a name

// ==== var_array.cpp: indexed arrays ====

tentry *element(tentry *vp, std::uint32_t index);
int set_array(const char *name, bool reset, const char **words);
void free_elements(tentry *vp);  // all elements but the base entry
void element_hint_reset();
void element_hint_forget(const mem_area *ap);  // when the area goes away
void element_unsetting(tentry *vp);            // before a variable loses its value
void element_counts_forget(tentry *vp);        // values of the array changed wholesale
long array_count(tentry *vp);                  // elements with a value

// ==== var_declare.cpp: assignments and attributes ====

// Text of an integer variable: base prefix, digits, justification (current frame's area).
char *int_text(tentry *vp);
// A text value shaped by the variable's justification and case attributes.
const char *format_text(tentry *vp, const char *text);
void export_form(tentry *vp);  // an exported text value in name=value form
// While set, declare reports its errors for the builtin that set it and stores the status
// there; otherwise they unwind.
extern int *declare_status;

// Every assignment and attribute change. Returns the variable, or none on failure.
tentry *declare(const char *text, std::uint32_t set, std::uint32_t clear, int width, int base);
bool import_plain(const char *text);  // false: leave the entry to declare

// ==== var_typeset.cpp: typeset, export, readonly and unset ====

// typeset, export and readonly share one builtin; argv[0] tells them apart.
int c_typeset(const char **wp);
void list_assignments();  // set without arguments
int c_unset(const char **wp);

// ==== var_spec.cpp: special variables ====

// Special variables.
enum special_index : std::uint8_t {
    SPEC_NONE = 0,
    SPEC_BASHPID = 1,
    SPEC_COLUMNS = 2,
    SPEC_EPOCHREALTIME = 3,
    SPEC_HISTFILE = 4,
    SPEC_HISTSIZE = 5,
    SPEC_IFS = 6,
    SPEC_LINENO = 7,
    SPEC_LINES = 8,
    SPEC_OPTIND = 9,
    SPEC_PATH = 10,
    SPEC_RANDOM = 11,
    SPEC_SECONDS = 12,
    SPEC_TERM = 13,
    SPEC_TMOUT = 14,
    SPEC_TMPDIR = 15,
};
void init_special_names();
int special_index_of(const char *name);  // SPEC_NONE when the name is not (or no longer) special
void special_get(tentry *vp);
bool special_made_when_read(const tentry *vp);  // special_get computes its value
void special_set(tentry *vp);
void special_unset(tentry *vp, bool from_unset);
// After a scope pop: the hook for the variable now visible, which must not raise.
void special_restore(tentry *vp);
const char *special_temp_dir();        // TMPDIR when usable, else none
int special_timeout();                 // TMOUT in seconds
void set_match_var(const char *text);  // VEX_MATCH after a successful match
// The getopts builtin's scanner state: assigning OPTIND resets it, reading OPTIND gives its
// index, and a function-keyword call keeps the caller's state in its scope.
extern getopt_state user_getopts;
void getopts_reset(int index);                // a new scan from index (when above 0)
void getopts_save(scope_block *sc);           // into the scope, then reset
void getopts_restore(const scope_block *sc);  // at pop of a scope that saved it

// Set by the SIGWINCH handler; COLUMNS, LINES and the input code refresh the size then.
extern volatile std::sig_atomic_t window_changed;
void refresh_term_size();        // the terminal's window size into COLUMNS and LINES
void window_size_seen(int sig);  // inner handler of SIGWINCH
int term_width();                // columns (80 until known)
int term_height();               // lines (24 until known)
int random_next();               // 0..32767
void random_reseed(std::uint32_t value);
void random_reseed_later(std::uint32_t value);  // applied when the next number is drawn
void entropy_mix(const void *bytes, size_t length);
std::uint32_t seed_hash(const void *bytes, size_t length);

// ==== funcs.cpp: the builtin table and the control-flow builtins ====

// A builtin gets a NULL-terminated vector whose element 0 is the name it was called by.
using builtin_fn = int (*)(const char **argv);
struct builtin_rec {
    const char *name;  // property characters, then the registered name
    builtin_fn fn;
};
extern const builtin_rec builtin_tab[];  // ended by { nullptr, nullptr }

// The builtin table (2^7 slots in the permanent area); entries have type 1 (a builtin) and
// the function in val.
extern name_table builtins;
// Creates the table and registers every builtin. A registered name equal to the base name of
// shell_name sets argv0_builtin, and shell_name then points at the registered name string.
void init_builtins();
tentry *register_builtin(const char *spec, builtin_fn fn);
extern bool argv0_builtin;  // the shell was started under a builtin's name
// True while a BF_SPECIAL builtin runs not through command: its errors unwind.
extern bool builtin_special;

// Runs a builtin: sets builtin_name, re-attaches shl_stdout, resets builtin_opt, calls it,
// and turns a failed flush of its output into "write: REASON" with status 1. label names the
// caller in the internal error for a missing entry ("" for simple commands, "builtin").
int invoke_builtin(tentry *tp, const char **argv, const char *label, bool via_command);
// Decimal argument (get_number rules); 0 after reporting "NAME: bad number: TEXT".
int read_int_arg(const char *text, int *value);

// Builtins of this module.
int c_true(const char **wp);
int c_false(const char **wp);
int c_builtin(const char **wp);
int c_brkcont(const char **wp);
int c_exitreturn(const char **wp);
int c_shift(const char **wp);
int c_eval(const char **wp);
int c_dot(const char **wp);

// ==== funcs_print.cpp: print and echo ====

int c_print(const char **wp);

// While set, what print and echo write to standard output is appended here instead.
extern std::string *print_capture;

// ==== funcs_printf.cpp: printf ====

int c_printf(const char **wp);

// ==== funcs_cond.cpp: conditional expressions ====

// One evaluation of a conditional expression, shared by test/[ and [[ ]]: each user supplies
// how its words are matched, taken as operands and reported.
inline constexpr unsigned COND_FAILED = 1;          // an error was reported: stop
inline constexpr unsigned COND_DOUBLE_BRACKET = 2;  // evaluating [[ ]]
// Token classes of match_token.
inline constexpr int CT_OR = 0;
inline constexpr int CT_AND = 1;
inline constexpr int CT_NOT = 2;
inline constexpr int CT_OPEN = 3;
inline constexpr int CT_CLOSE = 4;
inline constexpr int CT_UNARY = 5;
inline constexpr int CT_BINARY = 6;
inline constexpr int CT_END = 7;
struct cond_env {
    const char **cursor;
    const char **limit;
    unsigned flags;
    int (*match_token)(cond_env *env, int cls);
    const char *(*next_operand)(cond_env *env, int op, bool evaluate);
    bool (*eval_op)(cond_env *env, int op, const char *a, const char *b, bool evaluate);
    void (*fail)(cond_env *env, int offset, const char *message);
};
// Operator codes of cond_lookup_op that callers name.
inline constexpr int COP_STRNONEMPTY = 1;  // -n
inline constexpr int COP_EF = 35;          // -ef
int cond_parse(cond_env *env);             // 0 true, 1 false, 2 error
bool cond_eval(cond_env *env, int op, const char *a, const char *b, bool evaluate);
int cond_lookup_op(int cls, const char *word);
int cond_match_token(cond_env *env, int cls);
const char *cond_next_operand(cond_env *env, int op, bool evaluate);
void cond_fail(cond_env *env, int offset, const char *message);
int cond_builtin(const char **wp);  // test and [
int exec_cond(tnode *t);            // [[ ... ]]

// ==== funcs_alias.cpp: alias and unalias ====

extern name_table aliases;

// Directory aliases: the homes that ~name found, kept for the life of the shell; alias -d
// lists and sets them, unalias -d forgets them.
extern name_table diraliases;

// Tracked aliases: command names with the path found for them.
extern name_table taliases;

int c_alias(const char **wp);
int c_unalias(const char **wp);

// ==== funcs_read.cpp: read ====

int c_read(const char **wp);

// ==== funcs_dir.cpp: directories and files ====

// Directories. The remembered current directory name ("" when unknown); taken from PWD the
// first time it is needed.
const char *current_wd_name();
void set_current_wd(const char *path);
void normalise_path(char *path);
char *current_dir();                // getcwd when absolute, in the frame's area; none else
char *real_path(const char *name);  // frame's area; none with errno set
int c_cd(const char **wp);
int c_pwd(const char **wp);
int c_realpath(const char **wp);
int c_rename(const char **wp);
int c_umask(const char **wp);

// ==== funcs_misc.cpp: whence, getopts, times, kill, suspend ====

int c_whence(const char **wp);  // whence, and command -v/-V
int c_getopts(const char **wp);
int c_times(const char **wp);
int c_kill(const char **wp);
int c_suspend(const char **wp);

// ==== histrap_hist.cpp: the history list ====

// The history list: the newest hist_count entries (at most histsize), oldest at index 0.
// The newest entry's history number is the registered input source's line_no.
inline constexpr int HIST_SIZE_MAX = 65535;
inline constexpr int HIST_SIZE_START = 2047;
enum hist_save_mode : int {
    HS_COMMIT = 0,    // only commit the pending entry
    HS_BEGIN = 1,     // a new pending entry (after committing the previous one)
    HS_CONTINUE = 2,  // joined to the pending entry with a newline
    HS_STORE = 3,     // a new entry, appended to the history file
    HS_LOAD = 4,      // a new entry, not written (loading the file)
    HS_DISCARD = 5,   // drop the pending entry
};
extern int histsize;
extern int hist_count;
extern char *hist_pending;
extern int hist_saved_number;

void hist_create();                 // the list, at start-up
const char *hist_entry(int index);  // 0 oldest .. hist_count - 1 newest
int *hist_number();                 // the newest entry's history number
void hist_replace(int index, const char *text);
void hist_clear();
void hist_save(int *number, const char *text, int mode, bool skip_dups);
// A line typed at the primary (primary) or secondary prompt.
void hist_add_line(const char *line, bool primary);
void hist_command_complete();
void hist_set_size(int n);
int hist_newest(bool allow_current);  // index, or -1 after "no history (yet)"
int hist_set_cursor(int index);
int hist_cursor_get();
int hist_search(int start, const char *text, bool forward, bool anchored);
int hist_get(const char *spec, bool approximate, bool allow_current);  // index or -1
int hist_execute(char *text, mem_area *ap);
int c_fc(const char **wp);

// ==== histrap_file.cpp: the history file ====

extern input_source *hist_source;  // the terminal source whose line_no numbers the list

// The shared history file.
inline constexpr std::int64_t HIST_FILE_LOAD_MAX = 0x6000000;
extern int hist_fd;
void hist_init(input_source *s);
void hist_set_file(const char *name);
void hist_write(int *number, const char *text);
bool hist_foreign_check();
void hist_close();
int hist_load_records(input_source *s, const unsigned char *bytes, size_t length);

// ==== histrap_sig.cpp: the signal table ====

inline constexpr int NSIG_TRAPS = 47;  // EXIT, signals 1-45, ERR
inline constexpr int SIGERR_TRAP = 46;

inline constexpr unsigned TF_SHELL_USES = 0x1;
inline constexpr unsigned TF_USER_SET = 0x2;
inline constexpr unsigned TF_ORIG_IGN = 0x4;
inline constexpr unsigned TF_ORIG_DFL = 0x8;
inline constexpr unsigned TF_EXEC_IGN = 0x10;
inline constexpr unsigned TF_EXEC_DFL = 0x20;
inline constexpr unsigned TF_DFL_INTR = 0x40;
inline constexpr unsigned TF_TTY_INTR = 0x80;
inline constexpr unsigned TF_CHANGED = 0x100;
inline constexpr unsigned TF_FATAL = 0x200;

inline constexpr int SS_RESTORE_MASK = 0x3;
inline constexpr int SS_RESTORE_ORIG = 1;
inline constexpr int SS_RESTORE_DFL = 2;
inline constexpr int SS_RESTORE_IGN = 3;
inline constexpr int SS_FORCE = 0x8;
inline constexpr int SS_USER = 0x10;
inline constexpr int SS_INNER = 0x20;

using sig_handler = void (*)(int);
struct trap_rec {
    const char *name;
    const char *mess;  // read through signal_mess: filled on first use
    char *command;     // none: default; "": ignore
    sig_handler handler_now;
    sig_handler inner_handler;
    int signal;
    unsigned flags;
    volatile int pending;
};
// The description of a signal (its trap record's mess), filled on first use.
const char *signal_mess(int sig);
extern trap_rec sigtraps[NSIG_TRAPS];
extern volatile int trap_pending, intr_pending, fatal_pending;

void init_traps();
trap_rec *find_trap(const char *name, bool case_insensitive, bool allow_pseudo);
bool set_signal(trap_rec *p, sig_handler f, int mode);
void set_exec_signal(trap_rec *p, int restore);
void restore_exec_signals();
void clear_traps();
void catch_signal(int sig);
// Set while a child that shares the shell's memory is being started.
extern volatile sig_atomic_t spawn_in_progress;
int fatal_status();
int pending_signal();

// ==== histrap_trap.cpp: traps ====

// In a forked child: no trap counts as running there.
void forget_running_traps();

// Traps being run (nested runs count), the input time-out (0 idle, 1 a read has the alarm
// armed, 2 the alarm fired), and the line number trap commands run with.
extern std::uint8_t trap_nesting;
extern volatile int tmout_state;
extern int trap_line;
void set_trap(trap_rec *p, const char *command);  // none: default; "": ignore
void run_trap(trap_rec *p, bool last);
void run_traps(unsigned filter);  // 0: every pending trap; else default actions of these flags
void run_interrupt_traps();
bool exit_trap_set();
void run_unwind_trap(int which);  // 0 EXIT, 1 ERR, as unwind runs them
void alarm_seen(int sig);         // inner handler of SIGALRM
void tmout_arm(unsigned seconds);
void tmout_disarm();
bool ignore_sigpipe();
void restore_sigpipe();
int c_trap(const char **wp);

// ==== edit.cpp: the line editor's core ====

inline constexpr int EDIT_BUF_SIZE = 16380;  // bytes of the caller's line buffer the editor uses

// Completion flags: asked for, and (from COMP_WAS_COMMAND on) reported back.
inline constexpr unsigned COMP_COMMAND = 0x1;
inline constexpr unsigned COMP_FILE = 0x2;
inline constexpr unsigned COMP_FULL_PATH = 0x4;
inline constexpr unsigned COMP_WAS_COMMAND = 0x8;
inline constexpr unsigned COMP_NO_BLANK = 0x10;
inline constexpr unsigned COMP_ADD_SLASH = 0x20;
inline constexpr unsigned COMP_TILDE = 0x40;  // a leading ~ or ~user is the shell's: not quoted

struct edit_state {
    char *buf;        // buffer start
    char *end;        // text end (a NUL there)
    char *lim;        // buffer end
    char *cur;        // cursor
    char *win;        // first character on the screen
    char *win_last;   // first character that no longer fits; nullptr when stale
    char *win_limit;  // the cursor counts as visible before it
    char *mark;       // nullptr: no mark
    int screen_cols;
    int column;  // of the terminal cursor
    int prompt_width;
    int prompt_skip;  // -1: the prompt is never redrawn
    int text_cols;
    int adjust_count;
    bool adjust_ok;
    bool screen_tmux;
    char marker;  // margin marker last drawn, 0 for none
    bool modified;
    int origin;    // history position when the line was first modified
    int hist_pos;  // 0 oldest .. hist_count (the line being edited)
    bool hold_valid;
    char *hold;         // the line being edited while the history is browsed
    int pushback;       // -1: none
    const char *macro;  // replay position, nullptr when none
    int next_entry;     // newline-and-next: history index to load at the next prompt, -1 none
    int tty_chars[6];   // erase, kill, word-erase, interrupt, quit, end-of-file
    bool yielded;       // the line gave way to other output and must be drawn afresh
    bool vi;            // the vi mode draws the line
};
extern edit_state ed;
extern mem_area edit_area;
extern bool editor_ready;  // editor_init ran

void editor_init();
void editor_check_term(const char *term);
char *line_edit(char *buf);  // end of the line; == buf at end of input
void tty_mode(bool on);
int editor_getc();             // byte or -1
bool editor_key_soon(int ms);  // whether a key is there or arrives within ms milliseconds
void editor_ungetc(int c);

// Visible form of the character at s: writes its bytes to out (room for 8) and returns the
// number written; *width gets its columns, *next the following character.
int visible_char(const char *s, char *out, int *width, const char **next);
int visible_width(const char *s, const char **next);
char *ed_next(char *p);  // following character (at most the text end)
char *ed_prev(char *p);  // previous character (at least the buffer start)

void ed_putc(int c);
void ed_flush();
void ed_bell();
void ed_goto(char *p);
int ed_insert(const char *s, size_t n);
void ed_delete(int n, bool save);
void ed_redraw(int c);
void ed_adjust();
void ed_load_history(int pos);
void ed_set_text(const char *text);  // replaces the whole line, cursor at its end
void ed_mark_modified();
// The n-th word (from 0) of text, or its last one when n < 0, where bytes of the class blanks
// separate words; nullptr when there is no such word.
const char *ed_nth_word(const char *text, int n, std::uint32_t blanks, size_t *length);
const char *ed_version_text();  // $VEX_VERSION without a leading @(#)
[[noreturn]] void editor_interrupt(int sig, int key);
// Something else is about to write to the terminal (a trap, a job report): the line being
// edited is left as it stands and the output goes below it; the editor draws the line
// afresh before it reads the next key. Does nothing while no line is being edited.
void ed_yield();

// ==== edit_complete.cpp: completion ====

struct comp_result {
    int start, end;  // offsets of the word
    int count;
    char **words;    // in the current frame's area
    unsigned flags;  // COMP_WAS_COMMAND, COMP_NO_BLANK, COMP_ADD_SLASH
};
int complete_words(unsigned flags, const char *text, size_t length, size_t cursor, comp_result *r);
void list_candidates(int count, char **words, bool is_command);
size_t common_prefix_length(int count, char **words);
// Inserts text so that the shell reads it back unchanged; false when the buffer filled up.
bool escape_insert(const char *text, size_t length, int (*inserter)(const char *, size_t));
// Inserts (a prefix of) a candidate of complete_words: as escape_insert, except that with
// COMP_TILDE in the result's flags its tilde-prefix goes in as it stands.
bool insert_candidate(const char *text, size_t length, unsigned flags,
                      int (*inserter)(const char *, size_t));

// ==== emacsfn.cpp: emacs mode ====

// Emacs mode.
void emacs_init_tables();
void emacs_tty_defaults();  // bindings of the terminal's special characters
char *emacs_edit();         // the loop; the line's end, == ed.buf at end of input
void kill_ring_save(const char *s, size_t n);
// The command number bound to key (table * 256 + byte), with the tilde bit 0x80.
int binding_of(int key);
int bind_key(const char *definition, bool macro);  // 0, 1 or -1
void print_binding(int table, int key);
void list_bindings();
void list_command_names();
int c_bind(const char **wp);

// ==== edit_vi.cpp: vi mode ====

// Vi mode.
char *vi_edit(char *buf);  // the loop; the line's end, == buf at end of input
// Draws the line again at the current width: on the fresh line below other output, or in
// place after a resize.
void vi_refresh(bool fresh);
// The loop's steps, for driving it without a terminal.
void vi_setup(char *buf);
int vi_read_key(int (*terminal)());  // a running macro's next key, else the terminal's
bool vi_macro_keys_left();
int vi_feed(int c);  // 0 go on, 1 the line was accepted (vi_accepted_end), -1 end of input
char *vi_accepted_end();
// An ESC waits for what follows (ESC [ and ESC O begin cursor keys); vi_idle says nothing
// came soon, so it acts alone. vi_idle returns as vi_feed does.
bool vi_escape_pending();
int vi_idle();
struct vi_view {
    const char *text;
    int length, cursor, mode;  // mode: 0 command, 1 insert, 2 replace
};
vi_view vi_current();

// ==== ulimit.cpp: resource limits ====

inline constexpr int LIM_SOFT = 0x1;
inline constexpr int LIM_HARD = 0x2;
int c_ulimit(const char **wp);

// ==== rlimits.cpp: the limits ulimit knows ====

struct limit_rec {
    int resource;     // RLIMIT_*
    unsigned factor;  // bytes (or units) the system counts per unit the user types
    char letter;
    const char *name;
};
const limit_rec *limits_begin();  // in the order of ulimit -a
const limit_rec *limits_end();

// ==== main_start.cpp: the first phases of start-up ====

// What start-up carries from one phase to the next.
struct start_state {
    int argc = 0;
    char **argv = nullptr;  // argv[0] is never null: a shell started without one is "vell"
    bool restricted_by_name = false;
    int argi = 1;                   // the first word after the options
    int utf8 = 0;                   // utf8-mode as the command line asked, until decided
    input_source *input = nullptr;  // what the command loop reads
};
// The first phases of start-up, in the order main runs them; the unit tests and the fuzz
// targets set the shell up through them too.
void start_identity(start_state *st, int argc, char **argv);  // ids, name; no allocation
void start_core();  // character classes, memory, the base frame, variables, standard streams
// Login and restricted by the name, option defaults, builtins, the command line's -T, special
// names, the history list, window size. False after a reported usage error.
bool start_tables(start_state *st);

// ==== main_loop.cpp: the command loop, . scripts and strings ====

enum shell_mode : int {
    SHELL_TOPLEVEL = 0,  // main; interactive when the option is on
    SHELL_FRAME = 1,     // source_file, run_string
    SHELL_EVAL = 2,      // the eval builtin
};
// Runs commands from s until its end. Modes 1 and 2 return the exit status (0-255); mode 0
// never returns.
int shell(input_source *s, int mode);

int source_file(const char *path, int argc, const char **argv, bool intr_ok);
int run_string(const char *text, int line);

// The shell's own descriptor for the controlling terminal (10 or above, close-on-exec), -1
// when none; tty_devtty when it came from opening /dev/tty.
extern int tty_fd;
extern bool tty_devtty;
// 0 open (or already open), 1 /dev/tty failed but a descriptor exists, 2 no terminal at all,
// 3 the copy to a high descriptor failed, 4 close-on-exec could not be set.
int tty_open();
