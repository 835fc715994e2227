// The arithmetic evaluator: precedence climbing that evaluates while it parses. Values are
// 32-bit and wrap; every operation is done on unsigned 32-bit numbers so that overflow,
// shifts and division are defined whatever the operands.
#include "sh.h"

#include <cstring>

int arith_data_depth;

// Nested evaluations (parentheses, unary chains, variables holding expressions) recurse on
// the machine stack; deeper input than this is refused instead of overflowing it.
static constexpr int MAX_ARITH_DEPTH = 1000;
static int arith_depth;

namespace
{

struct arith_state {
    const char *expr;       // whole text; starts every message
    const char *pos;        // after the current token
    const char *tok_start;  // start of the current token
    tentry *value;          // variable or temporary of a variable or literal token
    tentry *evaluating;     // variable whose text is being evaluated below us
    int tok;
    unsigned long skip_depth;  // > 0 inside operands whose value is not used
    bool arith_context;
    bool unsigned_mode;
    bool started;  // the first token has been read
};

// Marks the state's variable as no longer being evaluated however the nested call ends.
struct eval_mark {
    arith_state *st;
    tentry *vp;
    eval_mark(arith_state *s, tentry *v) : st(s), vp(v)
    {
        vp->flags |= VF_EXPR_EVAL;
        st->evaluating = vp;
    }
    ~eval_mark()
    {
        vp->flags &= ~VF_EXPR_EVAL;
        st->evaluating = nullptr;
    }
    eval_mark(const eval_mark &) = delete;
    eval_mark &operator=(const eval_mark &) = delete;
};

}  // namespace

static constexpr unsigned AE_TOKEN = RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO;
static constexpr unsigned AE_PLAIN = RPT_STR2 | RPT_PREFIX | RPT_POSITION | RPT_NO_ERRNO;

[[noreturn]] static void arith_raise()
{
    unwind(UNW_AEXPR);
}

[[noreturn]] static void error_plain(arith_state *st, const char *msg)
{
    warn(AE_PLAIN, st->expr, msg);
    arith_raise();
}

static tentry *new_temp()
{
    tentry *t = static_cast<tentry *>(area_alloc(sizeof(tentry), &e->area));
    std::memset(t, 0, sizeof *t);
    t->area = &e->area;
    t->flags = VF_ISSET | VF_INTEGER;
    return t;
}

static bool is_temp(const tentry *v)
{
    return v->name[0] == '\0';
}

// Text of the current token for messages.
static const char *token_text(arith_state *st)
{
    switch (st->tok) {
        case AOP_END:
            return "end of expression";
        case AOP_VAR: {
            const char *end = skip_name(st->tok_start, false);
            return area_strndup(st->tok_start, static_cast<size_t>(end - st->tok_start), &e->area);
        }
        case AOP_LIT:
        case AOP_BAD:
            return area_strndup(st->tok_start, static_cast<size_t>(st->pos - st->tok_start),
                                &e->area);
        default:
            return arith_op_text[st->tok];
    }
}

[[noreturn]] static void error_unexpected(arith_state *st)
{
    warn(AE_TOKEN, "%s: %s '%s'", st->expr, "unexpected", token_text(st));
    arith_raise();
}

static void depth_check(arith_state *st)
{
    if (arith_depth > MAX_ARITH_DEPTH)
        error_plain(st, "expression too deeply nested");
}

static void next_token(arith_state *st);

// Literal text to a temporary; `text` is NUL-terminated.
static tentry *literal_value(arith_state *st, const char *text, bool whole)
{
    tentry *t = new_temp();
    std::int32_t n;
    int base;
    if (!text_to_int(text, &n, &base, st->arith_context, st->arith_context && opts[FPOSIX])) {
        if (whole)
            warn(RPT_STR2 | RPT_PREFIX | RPT_POSITION, st->expr, "bad number");
        else
            warn(RPT_PREFIX | RPT_POSITION, "%s: %s '%s'", st->expr, "bad number", text);
        arith_raise();
    }
    t->val.i = n;
    t->type = base;
    return t;
}

// For each byte, the first operator that begins with it, and for each operator the next one
// that begins with the same byte (AOP_VAR, the empty end entry, for none): the scan visits
// only the candidates, in the table's order.
struct op_chains {
    std::uint8_t first[256];
    std::uint8_t next[AOP_VAR + 1];
};

static const op_chains &op_chain()
{
    static op_chains ch;
    static bool built;
    if (!built) {
        std::memset(ch.first, AOP_VAR, sizeof ch.first);
        for (int i = AOP_VAR - 1; i >= 0; i--) {
            std::uint8_t &head = ch.first[static_cast<unsigned char>(arith_op_text[i][0])];
            ch.next[i] = head;
            head = static_cast<std::uint8_t>(i);
        }
        ch.next[AOP_VAR] = AOP_VAR;
        built = true;
    }
    return ch;
}

// The token from p to end as a string of its own. Lookups and conversions copy what they
// keep, so a short token lives in the caller's buffer instead of the frame's area.
static constexpr size_t TOKEN_BUF = 64;
static const char *token_copy(const char *p, const char *end, char *buf)
{
    size_t len = static_cast<size_t>(end - p);
    if (len >= TOKEN_BUF)
        return area_strndup(p, len, &e->area);
    std::memcpy(buf, p, len);
    buf[len] = '\0';
    return buf;
}

// Whether the operator i, whose first byte is p's, is at p. Operators are a few bytes long:
// comparing them here costs less than the library call, and stops at p's end.
static bool rest_matches(const char *p, int i)
{
    for (int k = 1; k < arith_op_len[i]; k++)
        if (p[k] != arith_op_text[i][k])
            return false;
    return true;
}

static void next_token(arith_state *st)
{
    const char *p = st->pos;
    while (ctype(*p, CC_SPACE))
        p++;
    // One or more # before the first token select unsigned mode.
    if (!st->started) {
        st->started = true;
        while (*p == '#') {
            st->unsigned_mode = true;
            p++;
            while (ctype(*p, CC_SPACE))
                p++;
        }
    }
    st->tok_start = p;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\0') {
        st->tok = AOP_END;
        st->pos = p;
        return;
    }
    if (ctype(c, CC_IDSTART)) {
        const char *end = p;
        while (ctype(*end, CC_WORD))
            end++;
        if (*end == '[') {
            int depth = 0;
            const char *q = end;
            for (; *q; q++) {
                if (*q == '[') {
                    depth++;
                } else if (*q == ']' && --depth == 0) {
                    break;
                }
            }
            if (!*q) {
                st->pos = q;
                error_plain(st, "missing ]");
            }
            end = q + 1;
        }
        st->tok = AOP_VAR;
        st->pos = end;
        if (st->skip_depth == 0) {
            char buf[TOKEN_BUF];
            st->value = global(token_copy(p, end, buf));
        } else {
            tentry *t = new_temp();
            t->flags |= VF_EXPR_DUMMY;
            st->value = t;
        }
        return;
    }
    if (c == '1' && p[1] == '#') {
        const char *end = p + 2;
        if (*end) {
            std::uint32_t code;
            int len = char_decode(&code, end);
            end += len > 0 ? len : 1;
        }
        st->tok = AOP_LIT;
        st->pos = end;
        char *text = area_strndup(p, static_cast<size_t>(end - p), &e->area);
        st->value = literal_value(st, text, p == st->expr && *end == '\0');
        return;
    }
    if (c == '\'') {
        if (p[1] == '\0') {
            st->pos = p + 1;
            st->tok = AOP_END;
            st->tok_start = p + 1;
            error_unexpected(st);
        }
        std::uint32_t code;
        int len = char_decode(&code, p + 1);
        if (len <= 0)
            len = 1;
        if (p[1 + len] != '\'') {
            st->pos = p + 1 + len;
            error_plain(st, "multi-character character constant");
        }
        char *text = static_cast<char *>(area_alloc(static_cast<size_t>(len) + 3, &e->area));
        text[0] = '1';
        text[1] = '#';
        std::memcpy(text + 2, p + 1, static_cast<size_t>(len));
        text[len + 2] = '\0';
        st->tok = AOP_LIT;
        st->pos = p + len + 2;
        st->value = literal_value(st, text, false);
        return;
    }
    if (ctype(c, CC_DIGIT)) {
        const char *end = p;
        while (ctype(*end, CC_WORD) && *end != '_')
            end++;
        while (*end == '#' || (ctype(*end, CC_WORD) && *end != '_'))
            end++;
        st->tok = AOP_LIT;
        st->pos = end;
        char buf[TOKEN_BUF];
        st->value = literal_value(st, token_copy(p, end, buf), p == st->expr && *end == '\0');
        return;
    }
    const op_chains &ch = op_chain();
    for (int i = ch.first[c]; i != AOP_VAR; i = ch.next[i]) {
        if (rest_matches(p, i)) {
            st->tok = i;
            st->pos = p + arith_op_len[i];
            return;
        }
    }
    st->tok = AOP_BAD;
    st->pos = p + 1;
}

static void check_lvalue(arith_state *st, int op, tentry *v)
{
    if (st->tok == AOP_END || !v || (is_temp(v) && !(v->flags & VF_EXPR_DUMMY))) {
        warn(AE_TOKEN, "%s: %s %s", st->expr, arith_op_text[op], "requires lvalue");
        arith_raise();
    }
    if (v->flags & VF_RDONLY) {
        warn(AE_TOKEN, "%s: %s %s", st->expr, arith_op_text[op], "applied to read-only variable");
        arith_raise();
    }
}

static int eval_nested(tentry *target, const char *text, bool return_on_error, bool arith_context);

static tentry *intval(arith_state *st, tentry *v)
{
    if (is_temp(v) && (v->flags & VF_INTEGER) && !(v->flags & VF_EXPR_DUMMY))
        return v;
    tentry *t = new_temp();
    if (v->flags & VF_EXPR_DUMMY)
        return t;
    std::int32_t n;
    int base;
    // Outside arithmetic a leading 0 is no octal prefix, posix or not.
    bool ok = !st->arith_context && opts[FPOSIX] &&
                      (v->flags & (VF_ISSET | VF_INTEGER | VF_SPECIAL)) == VF_ISSET &&
                      v->val.str[v->type]
                  ? text_to_int(v->val.str + v->type, &n, &base, false, false)
                  : get_int(v, &n, &base, st->arith_context);
    if (ok) {
        t->val.i = n;
        t->type = base;
        return t;
    }
    if (v->flags & VF_EXPR_EVAL) {
        warn(AE_TOKEN, "%s: %s '%s'", st->expr, "expression recurses on parameter", v->name);
        arith_raise();
    }
    const char *text = value_text(v);
    eval_mark mark(st, v);
    // The value is data: a subscript in it is arithmetic, never a command.
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    eval_nested(t, text, false, st->arith_context);
    return t;
}

// Assigns an integer result to a variable named in the expression.
static void assign(tentry *v, tentry *result)
{
    if (v->flags & VF_EXPR_DUMMY)
        return;
    if (v->flags & VF_INTEGER) {
        v->val.i = result->val.i;
        if (v->type == 0)
            v->type = result->type;
        v->flags |= VF_ISSET;
        env_touch(v);
        if (v->flags & VF_SPECIAL)
            special_set(v);
    } else {
        set_int_keep(v, result->val.i);
    }
}

static std::int32_t to_signed(std::uint32_t u)
{
    return static_cast<std::int32_t>(u);
}

// Division of magnitudes, negated when the signs differ: the most negative value divided by
// -1 is itself, and nothing traps.
static std::uint32_t signed_quotient(std::int32_t l, std::int32_t r)
{
    std::uint32_t ul = static_cast<std::uint32_t>(l);
    std::uint32_t ur = static_cast<std::uint32_t>(r);
    std::uint32_t ml = l < 0 ? 0u - ul : ul;
    std::uint32_t mr = r < 0 ? 0u - ur : ur;
    std::uint32_t q = ml / mr;
    return (l < 0) != (r < 0) ? 0u - q : q;
}

static std::int32_t binary(arith_state *st, int op, std::int32_t l, std::int32_t r)
{
    std::uint32_t ul = static_cast<std::uint32_t>(l);
    std::uint32_t ur = static_cast<std::uint32_t>(r);
    unsigned count = ur & 31;
    bool uns = st->unsigned_mode;
    switch (op) {
        case AOP_MUL:
        case AOP_MULASN:
            return to_signed(ul * ur);
        case AOP_DIV:
        case AOP_DIVASN:
        case AOP_MOD:
        case AOP_MODASN: {
            if (r == 0) {
                if (st->skip_depth)
                    return l;
                error_plain(st, "zero divisor");
            }
            bool div = op == AOP_DIV || op == AOP_DIVASN;
            if (uns)
                return to_signed(div ? ul / ur : ul % ur);
            std::uint32_t q = signed_quotient(l, r);
            return to_signed(div ? q : ul - q * ur);
        }
        case AOP_ADD:
        case AOP_ADDASN:
            return to_signed(ul + ur);
        case AOP_SUB:
        case AOP_SUBASN:
            return to_signed(ul - ur);
        case AOP_SHL:
        case AOP_SHLASN:
            return to_signed(count ? ul << count : ul);
        case AOP_SHR:
        case AOP_SHRASN:
            if (!count)
                return l;
            if (uns || l >= 0)
                return to_signed(ul >> count);
            return to_signed(~(~ul >> count));
        case AOP_ROL:
        case AOP_ROLASN:
            return to_signed(count ? (ul << count) | (ul >> (32 - count)) : ul);
        case AOP_ROR:
        case AOP_RORASN:
            return to_signed(count ? (ul >> count) | (ul << (32 - count)) : ul);
        case AOP_LT:
            return uns ? ul < ur : l < r;
        case AOP_LE:
            return uns ? ul <= ur : l <= r;
        case AOP_GT:
            return uns ? ul > ur : l > r;
        case AOP_GE:
            return uns ? ul >= ur : l >= r;
        case AOP_EQ:
            return l == r;
        case AOP_NE:
            return l != r;
        case AOP_BAND:
        case AOP_ANDASN:
            return to_signed(ul & ur);
        case AOP_BXOR:
        case AOP_XORASN:
            return to_signed(ul ^ ur);
        case AOP_BOR:
        case AOP_ORASN:
            return to_signed(ul | ur);
        case AOP_ASN:
        case AOP_COMMA:
            return r;
        default:
            internal_error("arith: unexpected operator %d", op);
    }
}

static tentry *incdec(arith_state *st, int op, tentry *v, bool prefix)
{
    check_lvalue(st, op, v);
    tentry *t = intval(st, v);
    std::uint32_t old = static_cast<std::uint32_t>(t->val.i);
    std::uint32_t nv = op == AOP_INC ? old + 1 : old - 1;
    tentry *res = new_temp();
    res->type = t->type;
    res->val.i = to_signed(nv);
    if (st->skip_depth == 0)
        assign(v, res);
    if (!prefix)
        res->val.i = to_signed(old);
    return res;
}

static tentry *level(arith_state *st, int n);

// Operands that can nest without bound (parentheses, right sides of assignments, the arms
// of ?:) count towards the depth limit.
static tentry *nested_level(arith_state *st, int n)
{
    depth_guard<arith_depth> dg;
    depth_check(st);
    return level(st, n);
}

static tentry *primary(arith_state *st)
{
    depth_guard<arith_depth> dg;
    depth_check(st);
    int op = st->tok;
    tentry *v;
    switch (op) {
        case AOP_INC:
        case AOP_DEC: {
            next_token(st);
            tentry *operand = (st->tok == AOP_VAR || st->tok == AOP_LIT) ? st->value : nullptr;
            v = incdec(st, op, operand, true);
            next_token(st);
            break;
        }
        case AOP_ADD:
        case AOP_SUB:
        case AOP_BNOT:
        case AOP_LNOT: {
            next_token(st);
            v = intval(st, primary(st));
            std::uint32_t u = static_cast<std::uint32_t>(v->val.i);
            if (op == AOP_SUB)
                u = 0u - u;
            else if (op == AOP_BNOT)
                u = ~u;
            else if (op == AOP_LNOT)
                u = u == 0;
            v->val.i = to_signed(u);
            break;
        }
        case AOP_OPEN:
            next_token(st);
            v = level(st, 13);
            if (st->tok != AOP_CLOSE)
                error_plain(st, "missing )");
            next_token(st);
            break;
        case AOP_VAR:
        case AOP_LIT:
            v = st->value;
            next_token(st);
            break;
        default:
            error_unexpected(st);
    }
    if (st->tok == AOP_INC || st->tok == AOP_DEC) {
        v = incdec(st, st->tok, v, false);
        next_token(st);
    }
    return v;
}

// Parses an operand and every operator of level n or tighter that follows it. Each operator
// is taken at its own level k (a right operand takes all of level k - 1 and tighter, so what
// follows it binds at level k or looser): one call per operand, not one per level.
static tentry *level(arith_state *st, int n)
{
    tentry *l = primary(st);
    for (;;) {
        int op = st->tok;
        if (op < AOP_EQ || op > AOP_COMMA)
            return l;
        int k = arith_op_level[op];
        if (k == 0 || k > n)
            return l;
        if (op != AOP_LAND && op != AOP_LOR && op != AOP_QUEST)
            next_token(st);
        tentry *lvar = l;
        if (op != AOP_ASN)
            l = intval(st, l);
        if (op >= AOP_ASN && op <= AOP_ORASN) {
            if (st->skip_depth == 0)
                check_lvalue(st, op, lvar);
            tentry *r = intval(st, nested_level(st, 12));
            std::int32_t res = op == AOP_ASN ? r->val.i : binary(st, op, l->val.i, r->val.i);
            r->val.i = res;
            if (st->skip_depth == 0)
                assign(lvar, r);
            l = r;
            continue;
        }
        if (op == AOP_QUEST) {
            bool cond = l->val.i != 0;
            if (!cond)
                st->skip_depth++;
            next_token(st);
            tentry *mid = nested_level(st, 13);
            if (!cond)
                st->skip_depth--;
            if (st->tok != AOP_COLON)
                error_plain(st, "missing :");
            if (cond)
                st->skip_depth++;
            next_token(st);
            tentry *third = nested_level(st, 11);
            if (cond)
                st->skip_depth--;
            l = cond ? mid : third;
            continue;
        }
        if (op == AOP_LAND || op == AOP_LOR) {
            bool left_true = l->val.i != 0;
            bool skip = op == AOP_LAND ? !left_true : left_true;
            if (skip)
                st->skip_depth++;
            next_token(st);
            tentry *r = intval(st, level(st, k - 1));
            tentry *res = new_temp();
            if (skip) {
                st->skip_depth--;
                res->val.i = op == AOP_LOR;
            } else {
                res->val.i = r->val.i != 0;
            }
            l = res;
            continue;
        }
        tentry *r = intval(st, level(st, k - 1));
        std::int32_t res = binary(st, op, l->val.i, r->val.i);
        l->val.i = res;
    }
}

static void store_result(arith_state *st, tentry *target, tentry *v, bool return_on_error)
{
    if (st->arith_context && st->unsigned_mode)
        target->flags |= VF_UNSIGNED;
    if (target->flags & VF_INTEGER) {
        target->val.i = v->val.i;
        if (target->type == 0)
            target->type = v->type;
        target->flags |= VF_ISSET;
        env_touch(target);
        if (target->flags & VF_SPECIAL)
            special_set(target);
        return;
    }
    char buf[FM_NUMBUF];
    char *end = buf + sizeof buf - 1;
    *end = '\0';
    if (!set_str(target, signed_to_text(v->val.i, 0, end), return_on_error ? SS_RETURN_ERROR : 0))
        arith_raise();
}

static int eval_nested(tentry *target, const char *text, bool return_on_error, bool arith_context)
{
    arith_state st{};
    st.expr = text;
    st.pos = text;
    st.tok = AOP_END;
    st.arith_context = arith_context;
    depth_guard<arith_depth> dg;
    env_guard frame(ENV_ERRH);
    try {
        if (arith_depth > MAX_ARITH_DEPTH)
            error_plain(&st, "expression too deeply nested");
        next_token(&st);
        tentry *v;
        if (st.tok == AOP_END) {
            v = new_temp();
        } else {
            v = intval(&st, level(&st, 13));
            if (st.tok != AOP_END)
                error_unexpected(&st);
        }
        store_result(&st, target, v, return_on_error);
    } catch (const unwind_exc &u) {
        if (st.evaluating)
            st.evaluating->flags &= ~VF_EXPR_EVAL;
        if (e == frame.frame())
            quit_env(nullptr);
        if (u.reason == UNW_AEXPR) {
            if (return_on_error)
                return 0;
            exit_status = 1;
            stdout_valid = 0;
            unwind(UNW_ERROR);
        }
        unwind(u.reason);
    }
    return 1;
}

int arith_eval(tentry *target, const char *text, bool return_on_error, bool arith_context)
{
    // The text has been through expansion before it got here (or is data outright, like a
    // test operand): expanding a subscript in it again would run what a value contained.
    save_restore<int> data(arith_data_depth, arith_data_depth + 1);
    return eval_nested(target, text, return_on_error, arith_context);
}

int arith_eval_int(const char *text, std::int32_t *result, bool return_on_error, bool arith_context)
{
    tentry t;
    std::memset(&t, 0, sizeof t);
    t.area = &e->area;
    t.flags = VF_ISSET | VF_INTEGER;
    int ok = arith_eval(&t, text, return_on_error, arith_context);
    *result = t.val.i;
    return ok;
}

char *arith_subst_text(const char *expr)
{
    tentry *t = new_temp();
    t->type = 10;
    arith_eval(t, expr, false, true);
    return int_text(t);
}

int c_let(const char **wp)
{
    if (!wp[1]) {
        builtin_error("%s", "missing argument");
        return 1;
    }
    std::int32_t v = 0;
    for (wp++; *wp; wp++) {
        if (!arith_eval_int(*wp, &v, true, true))
            return 2;
    }
    return v == 0;
}
