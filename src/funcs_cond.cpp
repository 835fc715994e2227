// Conditional expressions: one grammar and one operator evaluator for test, [ and [[ ]].
// test works on plain strings; [[ ]] on encoded words that are expanded only when their value
// can change the result.
#include "sh.h"

#include <cstring>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Ties an operator's spelling to its code. A table of these is scanned row by row until a row with
// empty text, so that row has to stay last.
struct op_rec {
    const char *text;
    int code;
};

// The codes are written as plain numbers and have to agree with the enum below. Here -o is the
// option test and -a a file test; as connectives the same words are matched elsewhere.
constexpr op_rec unary_ops[] = {
    { "-a", 5 },  { "-b", 8 },  { "-c", 9 },  { "-d", 14 }, { "-e", 6 },  { "-f", 7 },
    { "-G", 15 }, { "-g", 16 }, { "-H", 13 }, { "-h", 10 }, { "-k", 17 }, { "-L", 10 },
    { "-n", 1 },  { "-O", 18 }, { "-o", 4 },  { "-p", 11 }, { "-r", 19 }, { "-S", 12 },
    { "-s", 20 }, { "-t", 21 }, { "-u", 22 }, { "-v", 3 },  { "-w", 23 }, { "-x", 24 },
    { "-z", 2 },  { "", 0 },
};

// The connectives -a and -o are absent because they join expressions, and =~ is absent so that
// test does not accept it.
constexpr op_rec binary_ops[] = {
    { "=", 25 },   { "==", 25 },  { "!=", 26 },  { "<", 27 },   { ">", 28 },
    { "-eq", 29 }, { "-ne", 30 }, { "-gt", 31 }, { "-ge", 32 }, { "-lt", 33 },
    { "-le", 34 }, { "-ef", 35 }, { "-nt", 36 }, { "-ot", 37 }, { "", 0 },
};

// The order matters: cond_eval hands whatever is left between OP_A (5) and OP_X (24) to file_op,
// so a new file operator needs a code in that range.
enum : int {
    OP_N = 1,
    OP_Z = 2,
    OP_V = 3,
    OP_OPTION = 4,
    OP_A = 5,
    OP_E = 6,
    OP_F = 7,
    OP_B = 8,
    OP_C = 9,
    OP_LINK = 10,
    OP_PIPE = 11,
    OP_SOCK = 12,
    OP_H = 13,
    OP_D = 14,
    OP_OWNGRP = 15,
    OP_SETGID = 16,
    OP_STICKY = 17,
    OP_OWNER = 18,
    OP_R = 19,
    OP_S = 20,
    OP_T = 21,
    OP_SETUID = 22,
    OP_W = 23,
    OP_X = 24,
    OP_EQ = 25,
    OP_NE = 26,
    OP_LT = 27,
    OP_GT = 28,
    OP_IEQ = 29,
    OP_INE = 30,
    OP_IGT = 31,
    OP_IGE = 32,
    OP_ILT = 33,
    OP_ILE = 34,
    OP_EF = 35,
    OP_NT = 36,
    OP_OT = 37,
    OP_REGEX = 38,  // [[ =~ ]] only
};
// Renumbering that moves either of these two codes away from its COP_ name stops the build.
static_assert(OP_N == COP_STRNONEMPTY && OP_EF == COP_EF, "shared operator codes");

// Nonzero result for a matched token that is not an operator. It lies above the last operator
// code, 38, so the two cannot be confused.
constexpr int TOKEN_MATCHED = 39;

// Declared early because a parenthesised primary recurses into the whole grammar.
bool or_expr(cond_env *env, bool ev);

// Parses one term and moves the cursor past it. With ev false the words are still consumed, but
// nothing is evaluated. After an error the return value means nothing; callers look at
// COND_FAILED.
bool primary(cond_env *env, bool ev)
{
    if (env->flags & COND_FAILED)
        return false;
    // Negation covers a single primary, so ! a && b reads as (! a) && b. In a skipped branch this
    // may yield true, which does no harm because and_expr and or_expr let the left side decide
    // there.
    if (env->match_token(env, CT_NOT))
        return !primary(env, ev);
    if (env->match_token(env, CT_OPEN)) {
        bool r = or_expr(env, ev);
        // Tested before looking for the closing parenthesis, so that an error inside is not
        // followed by a second message.
        if (env->flags & COND_FAILED)
            return false;
        if (env->match_token(env, CT_CLOSE))
            return r;
        env->fail(env, 0, "missing )");
        return false;
    }
    // For test, an operator-like word is an operand when a binary operator follows it: in test -f
    // = -f -a x the first -f is compared with the second. Requiring two remaining words also keeps
    // cursor[1] inside the range.
    bool unary_ok = (env->flags & COND_DOUBLE_BRACKET) ||
                    (env->limit - env->cursor >= 2 && !cond_lookup_op(CT_BINARY, env->cursor[1]));
    if (unary_ok) {
        if (int op = env->match_token(env, CT_UNARY)) {
            const char *a = env->next_operand(env, op, ev);
            if (!a) {
                env->fail(env, -1, "missing argument");
                return false;
            }
            return env->eval_op(env, op, a, nullptr, ev);
        }
    }
    // The operator is not known yet, so the left operand is fetched with code 0 and gets no
    // pattern or regex treatment.
    const char *a = env->next_operand(env, 0, ev);
    if (!a) {
        env->fail(env, 0, "expression expected");
        return false;
    }
    if (int op = env->match_token(env, CT_BINARY)) {
        // Passing the operator lets [[ ]] expand the right operand as a pattern or a regular
        // expression.
        const char *b = env->next_operand(env, op, ev);
        if (!b) {
            env->fail(env, -1, "missing second argument");
            return false;
        }
        return env->eval_op(env, op, a, b, ev);
    }
    // A word standing alone is true when it is not empty, just as with -n.
    return env->eval_op(env, OP_N, a, nullptr, ev);
}

// Binds tighter than or_expr and recurses to the right. When the left side is false, the right
// side is parsed with ev false, so in [[ -n "" && $(cmd) ]] the command is not run.
bool and_expr(cond_env *env, bool ev)
{
    bool r = primary(env, ev);
    if ((env->flags & COND_FAILED) || !env->match_token(env, CT_AND))
        return r;
    // Called in a statement of its own: written directly after r &&, a false left side would skip
    // the parse and leave its words at the cursor.
    bool rhs = and_expr(env, r ? ev : false);
    return r && rhs;
}

bool or_expr(cond_env *env, bool ev)
{
    bool r = and_expr(env, ev);
    if ((env->flags & COND_FAILED) || !env->match_token(env, CT_OR))
        return r;
    // The mirror case: a true left side already settles the result, so the right side is parsed
    // without being evaluated.
    bool rhs = or_expr(env, r ? false : ev);
    return r || rhs;
}

// Follows symbolic links, so a dangling link counts as a missing file.
bool file_stat(const char *path, struct stat *st)
{
    return stat(path, st) == 0;
}

// Arithmetic operand: evaluated as data, so that a value never runs as code.
bool int_operand(cond_env *env, const char *text, std::int32_t *v)
{
    bool ok = false;
    {
        // Some evaluation errors unwind even when asked to return; they still only fail
        // the comparison.
        env_guard g(ENV_ERRH);
        try {
            ok = arith_eval_int(text, v, true, false) != 0;
        } catch (const unwind_exc &u) {
            // An unwind for any other reason is not this comparison's business and has to travel
            // on.
            if (u.reason != UNW_ERROR)
                throw;
        }
    }
    if (ok)
        return true;
    // The flag turns the exit status into 2. A caller that passes no env sees just the false
    // return.
    if (env)
        env->flags |= COND_FAILED;
    return false;
}

// A leading ? asks whether the option exists, and a leading ! inverts its state. An unknown name
// is false in every form, so !nosuch is false too.
bool option_test(const char *name)
{
    char prefix = 0;
    if (*name == '!' || *name == '?')
        prefix = *name++;
    int row = option_index(name);
    if (row < 0 || !*option_tab[row].name)
        return false;
    if (prefix == '?')
        return true;
    return prefix == '!' ? !opts[row] : opts[row] != 0;
}

bool variable_set(const char *name)
{
    // A malformed name counts as unset and is turned away before any lookup.
    if (!*name || *skip_name(name, true) != '\0' || skip_name(name, false) == name)
        return false;
    // A subscript here is data: it is evaluated as arithmetic, never expanded as a word.
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    env_guard g(ENV_ERRH);
    try {
        tentry *vp = lookup(name, false);
        return vp && (vp->flags & VF_ISSET);
    } catch (const unwind_exc &u) {
        // An evaluation error during the lookup also reads as unset; unlike in int_operand, the
        // condition itself does not fail.
        if (u.reason != UNW_ERROR)
            throw;
        return false;
    }
}

bool executable(const char *path)
{
    if (access(path, X_OK) != 0)
        return false;
    // For root, access may grant X_OK on a file without any execute bit, so the mode is checked as
    // well: 0644 & 0111 is 0 and gives false, 0755 gives true. Directories pass regardless.
    if (real_uid != 0 && eff_uid != 0)
        return true;
    struct stat st;
    return file_stat(path, &st) && (S_ISDIR(st.st_mode) || (st.st_mode & 0111));
}

// Nanoseconds decide only within the same second. Equal times are not newer, so -nt and -ot are
// both false for them.
bool newer(const struct stat &a, const struct stat &b)
{
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

bool string_match(cond_env *env, const char *a, const char *b)
{
    // Outside [[ ]] the comparison is byte for byte, and the match variable is left alone.
    if (!env || !(env->flags & COND_DOUBLE_BRACKET))
        return strcmp(a, b) == 0;
    // Pattern matching is used only if the right operand carries PAT_MARK. A match is recorded for
    // != as well, since that operator negates this result.
    bool m = strchr(b, PAT_MARK) ? marked_match(a, b, false) : strcmp(a, b) == 0;
    if (m)
        set_match_var(a);
    return m;
}

// A match anywhere in the string; the whole match and the groups go to BASH_REMATCH, which
// is unset when nothing matches.
bool regex_match(cond_env *env, const char *s, const char *re)
{
    regex_t rx;
    // A pattern that does not compile is an error with status 2, not a failed match.
    if (int rc = regcomp(&rx, re, REG_EXTENDED)) {
        char msg[256];
        regerror(rc, &rx, msg, sizeof msg);
        warn(RPTW_WARN_POS, "%s: %s", re, msg);
        if (env)
            env->flags |= COND_FAILED;
        return false;
    }
    // One slot for the whole match and one per group: (a)(b) needs 3.
    size_t n = rx.re_nsub + 1;
    auto *m = static_cast<regmatch_t *>(area_alloc_array(nullptr, n, sizeof(regmatch_t), &e->area));
    bool ok = regexec(&rx, s, n, m, 0) == 0;
    regfree(&rx);
    if (!ok) {
        tentry *vp = global("BASH_REMATCH");
        // A read-only BASH_REMATCH keeps its old value when nothing matches.
        if (!(vp->flags & VF_RDONLY))
            unset(vp, UNS_ALL);
        return false;
    }
    auto **words =
        static_cast<const char **>(area_alloc_array(nullptr, n + 1, sizeof(char *), &e->area));
    // A group that took no part has offset -1 and becomes an empty word, which keeps later groups
    // at their own index: (a)|(b) on b gives b, empty, b.
    for (size_t i = 0; i < n; i++)
        words[i] = m[i].rm_so < 0
                       ? null_string
                       : area_strndup(s + m[i].rm_so, static_cast<size_t>(m[i].rm_eo - m[i].rm_so),
                                      &e->area);
    words[n] = nullptr;
    set_array("BASH_REMATCH", true, words);
    return true;
}

bool file_op(int op, const char *a)
{
    struct stat st;
    // These are settled before the common stat call: the link test must not follow the link, and
    // the access checks ask the kernel, which uses the real user and group ids.
    switch (op) {
        case OP_LINK:
            return lstat(a, &st) == 0 && S_ISLNK(st.st_mode);
        case OP_R:
            return access(a, R_OK) == 0;
        case OP_W:
            return access(a, W_OK) == 0;
        case OP_X:
            return executable(a);
        case OP_H:
            return false;
        default:
            break;
    }
    // Every remaining operator is false for a path that cannot be examined.
    if (!file_stat(a, &st))
        return false;
    switch (op) {
        case OP_A:
        case OP_E:
            return true;
        case OP_F:
            return S_ISREG(st.st_mode);
        case OP_B:
            return S_ISBLK(st.st_mode);
        case OP_C:
            return S_ISCHR(st.st_mode);
        case OP_D:
            return S_ISDIR(st.st_mode);
        case OP_PIPE:
            return S_ISFIFO(st.st_mode);
        case OP_SOCK:
            return S_ISSOCK(st.st_mode);
        case OP_OWNGRP:
            return st.st_gid == eff_gid;
        case OP_OWNER:
            return st.st_uid == eff_uid;
        case OP_SETGID:
            return (st.st_mode & S_ISGID) != 0;
        case OP_SETUID:
            return (st.st_mode & S_ISUID) != 0;
        case OP_STICKY:
            return (st.st_mode & S_ISVTX) != 0;
        case OP_S:
            return st.st_size > 0;
        default:
            return false;
    }
}

}  // namespace

int cond_lookup_op(int cls, const char *word)
{
    // Guards the read of word[1] below, and keeps an empty word from being taken for an operator.
    if (!word || !*word)
        return 0;
    const op_rec *tab = cls == CT_UNARY ? unary_ops : binary_ops;
    // Comparing the second character first skips most rows cheaply, since nearly all operators
    // begin with a dash.
    for (; *tab->text; tab++)
        if (tab->text[1] == word[1] && strcmp(tab->text, word) == 0)
            return tab->code;
    return 0;
}

// Returns 0 for true, 1 for false and 2 for an error.
int cond_parse(cond_env *env)
{
    bool r = or_expr(env, true);
    if (env->flags & COND_FAILED)
        return 2;
    // Words left over are an error: test a b c d e stops after a and reports b.
    if (!env->match_token(env, CT_END))
        env->fail(env, 0, "unexpected operator/operand");
    if (env->flags & COND_FAILED)
        return 2;
    return r ? 0 : 1;
}

bool cond_eval(cond_env *env, int op, const char *a, const char *b, bool evaluate)
{
    // Leaves before touching the operands, which in a skipped [[ ]] branch are mere placeholders.
    if (!evaluate)
        return false;
    std::int32_t x, y;
    struct stat sa, sb;
    switch (op) {
        case OP_N:
            return *a != '\0';
        case OP_Z:
            return *a == '\0';
        case OP_V:
            return variable_set(a);
        case OP_OPTION:
            return option_test(a);
        case OP_T: {
            // Without an operand, -t checks descriptor 0.
            int fd = 0;
            if (a && !read_int_arg(a, &fd)) {
                if (env)
                    env->flags |= COND_FAILED;
                return false;
            }
            return isatty(fd) != 0;
        }
        case OP_EQ:
            return string_match(env, a, b);
        case OP_NE:
            return !string_match(env, a, b);
        case OP_REGEX:
            return regex_match(env, a, b);
        case OP_LT:
            return strcmp(a, b) < 0;
        case OP_GT:
            return strcmp(a, b) > 0;
        case OP_IEQ:
        case OP_INE:
        case OP_IGT:
        case OP_IGE:
        case OP_ILT:
        case OP_ILE:
            // Where there is an env, COND_FAILED overrides this true and the status becomes 2. A
            // bad left operand means the right one is not evaluated.
            if (!int_operand(env, a, &x) || !int_operand(env, b, &y))
                return true;
            switch (op) {
                case OP_IEQ:
                    return x == y;
                case OP_INE:
                    return x != y;
                case OP_IGT:
                    return x > y;
                case OP_IGE:
                    return x >= y;
                case OP_ILT:
                    return x < y;
                default:
                    return x <= y;
            }
        case OP_EF:
            return file_stat(a, &sa) && file_stat(b, &sb) && sa.st_dev == sb.st_dev &&
                   sa.st_ino == sb.st_ino;
        case OP_NT:
            if (!file_stat(a, &sa))
                return false;
            // An existing file counts as newer than a missing one; if the left file is missing,
            // the answer is false. -ot mirrors this with the operands swapped.
            return !file_stat(b, &sb) || newer(sa, sb);
        case OP_OT:
            if (!file_stat(b, &sb))
                return false;
            return !file_stat(a, &sa) || newer(sb, sa);
        default:
            if (op >= OP_A && op <= OP_X)
                return file_op(op, a);
            if (env)
                env->fail(env, 0, "internal error: unknown op");
            return true;
    }
}

// ---- test and [ ----

int cond_match_token(cond_env *env, int cls)
{
    // At the end of the words only CT_END matches; while words remain, CT_END yields 0.
    if (env->cursor >= env->limit)
        return cls == CT_END ? TOKEN_MATCHED : 0;
    const char *w = *env->cursor;
    int code = 0;
    switch (cls) {
        case CT_UNARY:
        case CT_BINARY:
            code = cond_lookup_op(cls, w);
            break;
        case CT_END:
            break;
        default: {
            // Indexed by the token class, so the order has to follow the values of the CT_
            // constants.
            static constexpr const char *words[] = { "-o", "-a", "!", "(", ")" };
            if (strcmp(w, words[cls]) == 0)
                code = TOKEN_MATCHED;
            break;
        }
    }
    // The cursor moves only on a match, so the parser can probe one class after another at the
    // same word.
    if (code)
        env->cursor++;
    return code;
}

// The words of test are already plain strings, so neither the operator nor the evaluate flag plays
// a part. Null means that no word is left.
const char *cond_next_operand(cond_env *env, int, bool)
{
    return env->cursor < env->limit ? *env->cursor++ : nullptr;
}

void cond_fail(cond_env *env, int offset, const char *message)
{
    env->flags |= COND_FAILED;
    const char **w = env->cursor + offset;
    // Offset -1 is the operator just read, so it always exists.
    if (w < env->limit)
        builtin_error("%s: %s", *w, message);
    else
        builtin_error("%s", message);
}

namespace
{

bool is_unary(const char *w)
{
    return cond_lookup_op(CT_UNARY, w) != 0;
}

// The rules for few arguments; none when the words do not fit them and the grammar decides.
// Results: 1 true, 0 false, -1 no rule applies.
int few_args(cond_env *env, const char **w, int n)
{
    // Counting words first settles cases the grammar would read differently: test -n has one word,
    // which is not empty, so it is true rather than a missing argument.
    switch (n) {
        case 0:
            return 0;
        case 1:
            return *w[0] != '\0';
        case 2:
            if (strcmp(w[0], "!") == 0)
                return *w[1] == '\0';
            if (is_unary(w[0]))
                return cond_eval(env, cond_lookup_op(CT_UNARY, w[0]), w[1], nullptr, true);
            return -1;
        case 3:
            // The binary operator is tried before ! and parentheses, so test ! = x compares the
            // string ! with x.
            if (int op = cond_lookup_op(CT_BINARY, w[1]))
                return cond_eval(env, op, w[0], w[2], true);
            if (strcmp(w[1], "-a") == 0 || strcmp(w[1], "-o") == 0) {
                bool a = *w[0] != '\0', b = *w[2] != '\0';
                return w[1][1] == 'a' ? a && b : a || b;
            }
            if (strcmp(w[0], "!") == 0) {
                int r = few_args(env, w + 1, 2);
                // -1 must pass through unchanged; negating it would turn "no rule applies" into
                // false.
                return r < 0 ? -1 : !r;
            }
            if (strcmp(w[0], "(") == 0 && strcmp(w[2], ")") == 0)
                return *w[1] != '\0';
            return -1;
        case 4:
            if (strcmp(w[0], "!") == 0) {
                int r = few_args(env, w + 1, 3);
                return r < 0 ? -1 : !r;
            }
            if (strcmp(w[0], "(") == 0 && strcmp(w[3], ")") == 0)
                return few_args(env, w + 1, 2);
            return -1;
        default:
            return -1;
    }
}

}  // namespace

int cond_builtin(const char **wp)
{
    int n = 0;
    while (wp[n + 1])
        n++;
    if (strcmp(wp[0], "[") == 0) {
        if (n == 0 || strcmp(wp[n], "]") != 0) {
            builtin_error("missing ]");
            return 2;
        }
        // Drops the closing bracket from the count: [ a = b ] goes from 4 words to 3, and the
        // limit set below ends just before the bracket.
        n--;
    }
    cond_env env = { wp + 1,    wp + 1 + n, 0, cond_match_token, cond_next_operand,
                     cond_eval, cond_fail };
    int r = few_args(&env, wp + 1, n);
    if (r < 0)
        return cond_parse(&env);
    // few_args can return a truth value although an operand failed, so the flag is checked before
    // the result is used.
    if (env.flags & COND_FAILED)
        return 2;
    return r ? 0 : 1;
}

// ---- [[ ... ]] ----

namespace
{

int dbl_match_token(cond_env *env, int cls)
{
    if (env->cursor >= env->limit)
        return cls == CT_END ? TOKEN_MATCHED : 0;
    char text[8];
    // A word that yields no short plain text is not an operator and stays in place as an operand.
    // The limit of 7 leaves room for the terminator.
    if (plain_text(*env->cursor, 0, text, 7) <= 0)
        return 0;
    int code = 0;
    switch (cls) {
        case CT_UNARY:
        case CT_BINARY:
            code = cond_lookup_op(cls, text);
            // Added here because the shared table serves test too.
            if (!code && cls == CT_BINARY && strcmp(text, "=~") == 0)
                code = OP_REGEX;
            break;
        case CT_END:
            break;
        default: {
            static constexpr const char *words[] = { "||", "&&", "!", "(", ")" };
            if (strcmp(text, words[cls]) == 0)
                code = TOKEN_MATCHED;
            break;
        }
    }
    if (code)
        env->cursor++;
    return code;
}

const char *dbl_next_operand(cond_env *env, int op, bool evaluate)
{
    if (env->cursor >= env->limit)
        return nullptr;
    // The word is consumed even when it is skipped, to keep the parse in step. The empty string
    // returned then differs from null, which would mean a missing operand.
    const char *w = *env->cursor++;
    if (!evaluate)
        return null_string;
    if (op == OP_REGEX)
        return expand_to_string(w, XP_SINGLE | XP_REGEX);
    // -v takes its operand as data; a subscript written here is script text.
    if (op == OP_V)
        w = expand_written_subscript(w);
    unsigned flags = XP_SINGLE | XP_TILDE;
    // Only the right operand gets here with one of these codes, so the left side is never treated
    // as a pattern.
    if (op == OP_EQ || op == OP_NE)
        flags |= XP_PATTERN | (opts[FSH] ? 0 : XP_SUBPAT);
    return expand_to_string(w, flags);
}

void dbl_fail(cond_env *env, int offset, const char *message)
{
    env->flags |= COND_FAILED;
    // Gives the offset instead of the word, which is still in encoded form here.
    warn(RPTW_IWARN, "dbteste_error: %s (offset %d)", message, offset);
}

}  // namespace

// The word-count rules of test are not applied; the grammar alone decides, and its 0, 1 or 2
// becomes the result.
int exec_cond(tnode *t)
{
    const char **words = const_cast<const char **>(t->words);
    const char **end = words;
    while (*end)
        end++;
    cond_env env = { words,     end,     COND_DOUBLE_BRACKET, dbl_match_token, dbl_next_operand,
                     cond_eval, dbl_fail };
    return cond_parse(&env);
}
