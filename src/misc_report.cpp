// Diagnostic printers: one core printer driven by a flag word, and entry points that differ
// in where the error number comes from and in what happens after printing.
#include "sh.h"

#include <cstring>

// The shell's name as it appears in messages: no leading '-' of a login shell.
static const char *plain_name(const char *name)
{
    return name[0] == '-' ? name + 1 : name;
}

const char *shell_base_name(const char *name)
{
    if (!name)
        return "vell";
    const char *slash = strrchr(name, '/');
    const char *b = plain_name(slash ? slash + 1 : name);
    return *b ? b : "vell";
}

// The current input source names the script file and line for positioned messages.
static const char *source_file_name()
{
    return source ? source->file_name : nullptr;
}
static int source_error_line()
{
    return source->error_line ? source->error_line : source->line_no;
}
static void source_reset_error_line()
{
    source->error_line = 0;
}

// Writes the shell name and, with a position, the script's file and line. Returns whether
// the shell name was written.
static bool report_prefix(bool with_position)
{
    const char *file = with_position ? source_file_name() : nullptr;
    bool wrote_name = false;
    if (!file || strcmp(file, shell_name) != 0) {
        shf_puts(plain_name(shell_name), shl_errout);
        shf_puts(": ", shl_errout);
        wrote_name = true;
    }
    if (file) {
        shf_fprintf(shl_errout, "%s[%d]: ", file, source_error_line());
        source_reset_error_line();
    }
    return wrote_name;
}

static void put_str(const char *s)
{
    shf_puts(s ? s : "(null)", shl_errout);
}

void report(unsigned flags, int errnum, const char *fmt, va_list args)
{
    if (flags & RPT_ERROR) {
        shf_puts(flags & RPT_INTERNAL ? "internal error: " : "E: ", shl_errout);
        exit_status = static_cast<int>(flags & RPT_STATUS);
        if ((flags & RPT_INTERNAL) && trap_exit_status != -1)
            trap_exit_status = static_cast<short>(flags & RPT_STATUS);
        stdout_valid = 0;
    } else {
        shf_puts(flags & RPT_INTERNAL ? "internal warning: " : "W: ", shl_errout);
    }

    bool want_builtin = (flags & RPT_BUILTIN) && builtin_name && builtin_name != shell_name;
    if (flags & RPT_PREFIX) {
        // "vell: vell: ..." says nothing twice over when the shell runs under a builtin's name.
        if (report_prefix(flags & RPT_POSITION) && want_builtin)
            want_builtin = strcmp(builtin_name, shell_base_name(shell_name)) != 0;
    }
    if (want_builtin) {
        shf_puts(builtin_name, shl_errout);
        shf_puts(": ", shl_errout);
    }

    switch (flags & RPT_STR_MASK) {
        case 0:
            shf_vfprintf(shl_errout, fmt, args);
            break;
        case RPT_STR1:
            put_str(fmt);
            break;
        case RPT_STR2:
            put_str(fmt);
            shf_puts(": ", shl_errout);
            put_str(va_arg(args, const char *));
            break;
        default:
            put_str(fmt);
            shf_puts(": ", shl_errout);
            put_str(va_arg(args, const char *));
            shf_puts(": ", shl_errout);
            put_str(va_arg(args, const char *));
            break;
    }
    if (!(flags & RPT_NO_ERRNO)) {
        shf_puts(": ", shl_errout);
        shf_puts(error_text(errnum), shl_errout);
    }
    shf_putc('\n', shl_errout);
    shf_flush(shl_errout);
}

// Takes the error number from the arguments when the flag word says so, then the format.
static void report_opt_errno(unsigned flags, int errnum, va_list args)
{
    if (flags & RPT_ERRNO_ARG)
        errnum = va_arg(args, int);
    const char *fmt = va_arg(args, const char *);
    report(flags, errnum, fmt, args);
}

// A warning may also be the failure of the builtin that gave it: the flag word says so.
static void end_warning(unsigned flags)
{
    if (flags & RPT_BUILTIN_FAIL)
        builtin_failed(0);
}

void warn(unsigned flags, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(flags, errno, fmt, ap);
    va_end(ap);
    end_warning(flags);
}

void warn_errno(unsigned flags, int errnum, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(flags, errnum, fmt, ap);
    va_end(ap);
    end_warning(flags);
}

void warn_opt_errno(unsigned flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    report_opt_errno(flags, errno, ap);
    va_end(ap);
    end_warning(flags);
}

void shell_error(unsigned flags, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(flags, errno, fmt, ap);
    va_end(ap);
    unwind(UNW_ERROR);
}

void shell_error_opt_errno(unsigned flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    report_opt_errno(flags, errno, ap);
    va_end(ap);
    end_warning(flags);
    unwind(UNW_ERROR);
}

void report_or_raise(int *status, unsigned flags, ...)
{
    if (status)
        flags |= RPT_BUILTIN;
    va_list ap;
    va_start(ap, flags);
    report_opt_errno(flags, errno, ap);
    va_end(ap);
    if (!status)
        unwind(UNW_ERROR);
    *status = exit_status;
    builtin_failed(0);
}

void builtin_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(RPTW_BUILTIN, errno, fmt, ap);
    va_end(ap);
    builtin_failed(0);
}

void builtin_failed(int status)
{
    if (status)
        exit_status = status;
    stdout_valid = 0;
    // A special builtin's failure is the shell's error (the dispatcher keeps the flag).
    if (builtin_special) {
        builtin_name = nullptr;
        unwind(UNW_ERROR);
    }
}

void shell_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    shf_vfprintf(shl_errout, fmt, ap);
    va_end(ap);
    shf_flush(shl_errout);
}

void stdout_printf(const char *fmt, ...)
{
    if (!stdout_valid)
        shell_error_opt_errno(RPTW_INTERNAL_STR1, "shl_stdout not valid");
    va_list ap;
    va_start(ap, fmt);
    shf_vfprintf(shl_stdout, fmt, ap);
    va_end(ap);
}

void internal_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    report(RPTW_INTERNAL, errno, fmt, ap);
    va_end(ap);
    unwind(UNW_ERROR);
}
