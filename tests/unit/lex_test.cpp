// The lexer, the input-source stack and the word encoding: words byte for byte, tokens and
// redirections, here-document queues, aliases, errors and limits of size and nesting.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// An unambiguous picture of an encoded word for inputs that are plain ASCII: literal
// characters stand for themselves, every code has a sign of its own.
std::string render(const char *wp)
{
    // Codes and literal bytes share one flat stream, so nested substitutions need no recursion:
    // the open and close codes are drawn as they come. Each case must consume exactly the bytes
    // its code owns, or the next byte would be misread as a code.
    std::string s;
    for (;;) {
        // The cast keeps bytes above 127 from turning negative, so an unknown code is printed as
        // its plain byte value.
        int c = static_cast<unsigned char>(*wp++);
        switch (c) {
            case WD_END:
                return s;
            case WD_LIT:
                s += *wp++;
                break;
            case WD_QLIT:
                s += '\\';
                s += *wp++;
                break;
            case WD_DQ_OPEN:
                s += "«";
                break;
            case WD_DQ_CLOSE:
                s += "»";
                break;
            case WD_CMDSUB:
            case WD_ARITHSUB:
            case WD_FUNCSUB:
            case WD_VALUESUB:
            case WD_BQ_CMDSUB: {
                const char *open = c == WD_CMDSUB     ? "$("
                                   : c == WD_ARITHSUB ? "$(("
                                   : c == WD_FUNCSUB  ? "${ "
                                   : c == WD_VALUESUB ? "${|"
                                                      : "`";
                // The substitution's text is stored as a NUL-terminated string behind its code. It
                // is taken whole, and the step of strlen + 1 passes the NUL, which would otherwise
                // read as WD_END and cut the picture short.
                s += "⟦" + std::string(open) + wp + "⟧";
                wp += strlen(wp) + 1;
                break;
            }
            case WD_PARAM_OPEN:
                s += "⟨";
                // The first byte tells the form, X for $x and { for ${x}; the name follows up to
                // its NUL. The dot marks where the name ends and operator or word items begin, so
                // ${#-x} (name #, then -x) differs from ${##} (name ##).
                s += *wp++;
                s += wp;
                s += "·";
                wp += strlen(wp) + 1;
                break;
            case WD_PARAM_CLOSE:
                // The closing byte mirrors the opening one: X for the unbraced form, } for the
                // braced one.
                s += *wp++;
                s += "⟩";
                break;
            case WD_PAT_OPEN:
                // The byte behind the code is the pattern's kind, such as @ or !. It is a blank
                // for a bare group, as in ${x%(a|b)}.
                s += "◖";
                s += *wp++;
                break;
            case WD_PAT_ALT:
                s += "¦";
                break;
            case WD_PAT_CLOSE:
                s += "◗";
                break;
            case WD_PARAM_DELIM:
                s += "†";
                s += *wp++;
                break;
            default:
                // An unknown code is shown by number and the loop goes on, so a stray 13 appears
                // as ?13 and makes the comparison fail visibly.
                s += '?';
                s += std::to_string(c);
                break;
        }
    }
}

// Fixture for tests that drive yylex directly, without the parser. The lexer works on globals
// (source, heredoc_queue, funsub_close, yylval, ident_buf), so SetUp gives each test an empty
// source stack and queue, and the helpers turn tokens into strings that can be compared in one
// line.
class Lex : public shell_test
{
protected:
    void SetUp() override
    {
        shell_test::SetUp();
        source = nullptr;
        heredoc_queue.count = 0;
        funsub_close = 0;
    }
    void TearDown() override
    {
        // The tests put sources and redirections into e->area. The globals let go of them before
        // the base class tears down, so that none is left pointing at a finished test's data.
        source = nullptr;
        heredoc_queue.count = 0;
        shell_test::TearDown();
    }

    void input(const std::string &text, int kind = SRC_STRING)
    {
        // The copy lives in e->area because the source is read later, when a temporary passed as
        // text may be gone. c_str() ends at the first NUL, so input holding NUL bytes has to go
        // through push_script instead.
        char *copy = area_strdup(text.c_str(), &e->area);
        push_string_source(kind, copy, &e->area);
    }

    // The single word that the whole text lexes to.
    std::string word(const std::string &text, int flags = 0)
    {
        input(text);
        int t = yylex(flags);
        EXPECT_EQ(t, TOK_WORD) << text;
        // yylval.word is meaningful only for a word token; for another token the helper returns a
        // marker text, so the caller's comparison fails without reading it.
        if (t != TOK_WORD)
            return "<token " + std::to_string(t) + ">";
        // Rendered before the next yylex call, which may overwrite yylval.
        std::string w = render(yylval.word);
        // Only the end of input or a newline may follow. A text that wrongly splits in two fails
        // here even if its first part looks right.
        int next = yylex(0);
        EXPECT_TRUE(next == 0 || next == '\n') << text << ": token " << next << " follows";
        return w;
    }

    std::string token_text(int t)
    {
        switch (t) {
            case TOK_WORD:
                return render(yylval.word);
            case TOK_REDIR: {
                char buf[64];
                // Descriptor in decimal, flags in hexadecimal: 2>&1 gives R2:6 followed by the
                // word 1. The target is not part of this token; it comes as the next word.
                snprintf(buf, sizeof buf, "R%d:%x", yylval.redir->fd, yylval.redir->flags);
                return buf;
            }
            case '\n':
                return "NL";
            default:
                // Reserved words are marked: their text alone would pass for a word.
                if ((t >= TOK_IF && t <= TOK_TIME) || t == TOK_BANG || t == TOK_DBRACKET ||
                    t == '{' || t == '}')
                    return std::string(token_name(t)) + "°";
                if (const char *n = token_name(t))
                    return n;
                // Tokens without a name are single characters whose token value is the character
                // itself.
                return std::string(1, static_cast<char>(t));
        }
    }

    // Every token up to the end of input, read with the same flags, blank-separated.
    std::string tokens(const std::string &text, int flags = 0)
    {
        input(text);
        return drain(flags);
    }
    std::string drain(int flags = 0)
    {
        // Starts from whatever source is on top, so tests that build their own source can call it
        // directly. The flags apply to each token alike; tests where they depend on position, such
        // as Aliases, loop by themselves.
        std::string s;
        for (int t; (t = yylex(flags)) != 0;) {
            if (!s.empty())
                s += ' ';
            s += token_text(t);
        }
        return s;
    }

    // The message of a text that must not lex.
    std::string error_of(const std::string &text, int flags = 0)
    {
        bool failed = false;
        // The exception is caught inside the lambda, so the capture ends in the normal way and the
        // message can be returned. All tokens are read, since the error may come well after the
        // first one.
        std::string err = capture_stderr([&] {
            try {
                input(text);
                while (yylex(flags) != 0) {
                }
            } catch (const unwind_exc &) {
                failed = true;
            }
        });
        EXPECT_TRUE(failed) << text;
        return err;
    }

    void define_alias(const char *name, const char *value)
    {
        // Enters the name in the global alias table, bypassing the alias builtin. The value goes
        // to perm_area rather than e->area, as the table is not tied to one test's environment.
        tentry *ap = table_enter(&aliases, name, hash(name));
        ap->flags |= VF_DEFINED | VF_ISSET;
        ap->val.str = area_strdup(value, &perm_area);
    }
    void remove_alias(const char *name)
    {
        // The entry stays in the table; clearing both flags is what makes the alias count as
        // undefined.
        if (tentry *ap = table_find(&aliases, name))
            ap->flags &= ~(VF_DEFINED | VF_ISSET);
    }
};

struct word_case {
    const char *text;
    const char *want;
    // Most rows need no lexer flags and leave this out.
    int flags = 0;
};

TEST_F(Lex, EncodesWords)
{
    // Two forms look odd in the pictures. A substring or a pattern without replacement ends in a
    // delimiter code holding }, not in a close code, so ${x/a} shows †} and no ⟩. The lexer also
    // fills in text: ${x:1:2} gets a blank behind the first colon, and ${x::2} gets the offset 0.
    const word_case cases[] = {
        { "abc", "abc" },
        { "a\\b", "a\\b" },
        { "'a b'", "«\\a\\ \\b»" },
        { "\"a b\"", "«a b»" },
        { "\"a\\$b\\c\\\"\\\\\"", "«a\\$b\\c\\\"\\\\»" },
        { "\"$\"", "«$»" },
        { "$x", "⟨Xx·X⟩" },
        { "$10", "⟨X1·X⟩0" },
        { "$?$#$@", "⟨X?·X⟩⟨X#·X⟩⟨X@·X⟩" },
        { "$%", "$%" },
        { "${x}", "⟨{x·}⟩" },
        { "${x:-a}", "⟨{x·:-a}⟩" },
        { "${x:1:2}", "⟨{x·: 1†:2†}" },
        { "${x: -1}", "⟨{x·: -1†}" },
        { "${x::2}", "⟨{x·:0†:2†}" },
        { "${x//a/b}", "⟨{x·/†/a†/b}⟩" },
        { "${x/a}", "⟨{x·/a†}" },
        { "${x@/a/b}", "⟨{x·@/a†/b}⟩" },
        { "${x/(a/b)/c}", "⟨{x·/(a/b)†/c}⟩" },
        { "${#}", "⟨{#·}⟩" },
        { "${##}", "⟨{##·}⟩" },
        { "${#-x}", "⟨{#·-x}⟩" },
        { "${#*}", "⟨{#*·}⟩" },
        { "${##x}", "⟨{#·#x}⟩" },
        { "${#a[1]}", "⟨{#a[1]·}⟩" },
        { "${!x}", "⟨{!x·}⟩" },
        { "${!-}", "⟨{!·-}⟩" },
        { "${12}", "⟨{12·}⟩" },
        { "${a[x[1]]:-y}", "⟨{a[x[1]]·:-y}⟩" },
        { "${x#@(a|b)}", "⟨{x·#◖@a¦b◗}⟩" },
        { "${x%(a|b)}", "⟨{x·%◖ a¦b◗}⟩" },
        { "${x##a|b}", "⟨{x·##a¦b}⟩" },
        { "\"${x:-\"a\"}\"", "«⟨{x·:-«a»}⟩»" },
        { "\"${x:-'a'}\"", "«⟨{x·:-'a'}⟩»" },
        { "${x:-'a'}", "⟨{x·:-«\\a»}⟩" },
        { "\"${x:-\\}}\"", "«⟨{x·:-\\}}⟩»" },
        { "@(a|b*)", "◖@a¦b*◗" },
        { "!(x)y", "◖!x◗y" },
        { "a*b?", "a*b?" },
        { "$'a\\tb'", "«\\a\\\t\\b»" },
        { "$'a\\0b'", "«\\a»" },
        { "$'\\x41\\u00e9'", "«\\A\\\xc3\\\xa9»" },
        { "$'\\q\\''", "«\\q\\'»" },
        { "$\"a\"", "«a»" },
        { "\"$'a'\"", "«$'a'»" },
        { "`echo \\$x \\\\ \\\" \\a`", "⟦`echo $x \\ \\\" \\a⟧" },
        { "\"`a \\\"b\\\"`\"", "«⟦`a \"b\"⟧»" },
        { "$((1+(2)))", "⟦$((1+(2)⟧" },
        { "$(( $x + 1 ))", "⟦$(( $x + 1 ⟧" },
        { "a=b", "a=b" },
        { "a\x02*b", "a\\*b", LX_QUOTED_INPUT },
        { "a\x02*b", "a\x02*b" },
        // One-word mode: only $, ` and \\ are special, blanks and quotes are text.
        { "a b'c'\"d\" $x \\$ \\\"", "a b'c'\"d\" ⟨Xx·X⟩ \\$ \\\"", LX_ONEWORD },
        { "\\\" \\$", "\\\" \\$", LX_ONEWORD | LX_HEREDOC_BODY },
        { "a'b'", "a'b'", LX_HEREDOC_BODY },
        // Here-document delimiters hold no substitutions.
        { "\"a\\$b\\c$x\"", "«a$b\\c$x»", LX_HEREDELIM },
        { "$'E'$x\\y`z`", "«\\E»$x\\y`z`", LX_HEREDELIM },
        { "$\"E\"", "«E»", LX_HEREDELIM },
    };
    for (const word_case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(word(c.text, c.flags), c.want);
    }
}

TEST_F(Lex, ParameterSubstitutionsEncodeByteForByte)
{
    // Pins the stored bytes themselves, which render would hide. $x is seven bytes: 7 (open), X,
    // x, NUL, 8 (close), X, and the end code 0.
    struct {
        const char *text;
        // Built with an explicit length because the encoding contains NULs. Some literals are
        // split, since an octal escape would swallow a digit behind it: \1 followed directly by 1
        // would become \11.
        std::string bytes;
    } cases[] = {
        { "$x", std::string("\7Xx\0\10X\0", 7) },
        { "${x:-a}", std::string("\7{x\0\1:\1-\1a\10}\0", 13) },
        { "${x:1:2}", std::string("\7{x\0\1:\1 \1"
                                  "1\14:\1"
                                  "2\14}\0",
                                  17) },
        { "${x//a/b}", std::string("\7{x\0\1/\14/\1a\14/\1"
                                   "b\10}\0",
                                   17) },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        ASSERT_EQ(yylex(0), TOK_WORD);
        // wdsize counts the end code too, and it walks the encoding, so the NUL behind a parameter
        // name does not end the comparison early.
        EXPECT_EQ(std::string(yylval.word, wdsize(yylval.word)), c.bytes);
    }
}

TEST_F(Lex, OperatorsAndRedirections)
{
    // Only a single digit directly before the operator is a descriptor, so 12>x gives the word 12
    // and a redirection of descriptor 1. Reserved words are recognized only with LX_KEYWORD and
    // only unquoted; without it, { and [[ are plain words. ;;& and ;| yield the same token.
    struct {
        const char *text;
        const char *want;
        int flags = 0;
    } cases[] = {
        { "echo a#b #c", "echo a#b" },
        { "a&&b||c;d", "a && b || c ; d" },
        { "a;;b;;&c;|d;&e", "a ;; b ;| c ;| d ;& e" },
        { "a|&b|c&", "a |& b | c &" },
        { "((a))", "(( a ) )" },
        { "x>y", "x R1:2 y" },
        { "2>&1", "R2:6 1" },
        { "12>x", "12 R1:2 x" },
        { "<x >>y <>z >|w", "R0:1 x R1:5 y R0:3 z R1:42 w" },
        { "<&3 <<E", "R0:86 3 R0:4 E" },
        { "<<-E <<<s", "R0:24 E R0:804 s" },
        { "&>f", "R1:402 f" },
        { "a&b", "a & b" },
        { "if then else elif fi", "if° then° else° elif° fi°", LX_KEYWORD },
        { "case esac for in do done", "case° esac° for° in° do° done°", LX_KEYWORD },
        { "{ } ! [[ function time select while until",
          "{° }° !° [[° function° time° select° while° until°", LX_KEYWORD },
        { "{ } ! [[ ]] {a", "{ } ! [[ ]] {a" },
        { "if x", "if x" },
        { "if esac }", "if esac° }°", LX_KEYWORD | LX_ESACONLY },
        { "\"if\" i\\f", "«if» i\\f", LX_KEYWORD },
        { "a[1]=x b[2]", "a[1]=x b[2]", LX_VARASN },
        { "a[ x ]=y", "a[ x ]=y", LX_VARASN },
        { "a[1]=x", "a[1]=x" },
        { "1[2]", "1[2]", LX_VARASN },
        { "a\\\nb", "ab" },
        { "'a\\\nb'", "«\\a\\\\\\\n\\b»" },
        { "a\nb", "a NL b" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens(c.text, c.flags), c.want);
    }
    // In POSIX mode &> is no operator of its own: it falls apart into & and an ordinary > with
    // flags 2 instead of 402. The option is global, so it is set back at once; EXPECT_EQ does not
    // leave the function on failure, so the reset is still reached.
    opts[FPOSIX] = 1;
    EXPECT_EQ(tokens("&>f"), "& R1:2 f");
    opts[FPOSIX] = 0;
}

// An assignment subscript that is not closed on its line is ordinary text: nothing of what
// was read while looking for the ] may drop out of the input.
TEST_F(Lex, UnclosedAssignmentSubscriptKeepsText)
{
    // Three ways to stay open: a newline comes first, the inner brackets use up the only ], or the
    // input ends. In the first case the blank splits words again, giving a[x and y, though inside
    // a closed subscript it would be kept.
    EXPECT_EQ(tokens("a[x y\nz", LX_VARASN), "a[x y NL z");
    EXPECT_EQ(tokens("a[b[c]", LX_VARASN), "a[b[c]");
    EXPECT_EQ(tokens("a[x", LX_VARASN), "a[x");
}

// The parser knows declaration utilities by ident_buf alone, so a quoted name still fills
// it; a quoted here-document delimiter never does, whatever it spells.
TEST_F(Lex, PlainTextOfWords)
{
    // Quoted words fill ident_buf only for certain names: \export, 'typeset' and \command do,
    // while \echo leaves it empty just as a\bc does.
    struct {
        const char *text;
        const char *ident;
        int flags = 0;
    } cases[] = {
        { "abc", "abc" },
        { "a\\bc", "" },
        { "\\export", "export" },
        { "'typeset'", "typeset" },
        { "\\command", "command" },
        { "\\echo", "" },
        { "'export'", "", LX_HEREDELIM },
        { "E", "E", LX_HEREDELIM },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        ASSERT_EQ(yylex(c.flags), TOK_WORD);
        EXPECT_STREQ(ident_buf, c.ident);
    }
    // At most 64 characters.
    std::string x64(64, 'x');
    input(x64);
    ASSERT_EQ(yylex(0), TOK_WORD);
    EXPECT_EQ(ident_buf, x64);
    // One character over the limit empties ident_buf instead of truncating the name, so a long
    // word can't be mistaken for a shorter one.
    input(x64 + "x");
    ASSERT_EQ(yylex(0), TOK_WORD);
    EXPECT_STREQ(ident_buf, "");
}

TEST_F(Lex, ArithmeticAndCommandSubstitutionTexts)
{
    const word_case arith[] = {
        { "$((1+2))", "⟦$((1+2⟧" },
        { "$((a[$x] ))", "⟦$((a[$x] ⟧" },
        { "$(( $((1)) + 2 ))", "⟦$(( $((1)) + 2 ⟧" },
        { "\"$((1))\"", "«⟦$((1⟧»" },
        { "$((1+\\\n2))", "⟦$((1+2⟧" },
    };
    for (const word_case &c : arith) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(word(c.text, c.flags), c.want);
    }
    // Parsed substitutions hold the list as the tree printer prints it.
    struct {
        const char *text;
        const char *open;
        // Source of the list alone. It is parsed and printed to build the expected text, so the
        // test follows the tree printer's format and does not repeat it.
        const char *list;
    } parsed[] = {
        { "$(echo   a;b)", "$(", "echo a;b" },
        { "$((echo a) )", "$(", "(echo a)" },
        { "$( (true) )", "$(", "(true)" },
        { "${ echo a;}", "${ ", "echo a" },
        { "${|REPLY=1;}", "${|", "REPLY=1" },
        { "$(echo \")\")", "$(", "echo \")\"" },
        { "$(case x in x) echo;; esac)", "$(", "case x in x) echo;; esac" },
        // The here-document is read inside; its delimiter line may end the substitution.
        { "$(cat <<E\na\nE)", "$(", "cat <<E\na\nE\n" },
    };
    for (auto &c : parsed) {
        SCOPED_TRACE(c.text);
        input(c.list);
        std::string want =
            "⟦" + std::string(c.open) + format_tree(nullptr, 0, "%T", compile(source, false)) + "⟧";
        // Drops what compile left of the list, so that word() lexes c.text on an empty stack.
        source = nullptr;
        EXPECT_EQ(word(c.text), want);
    }
}

TEST_F(Lex, LetExpressionAndSubshellReread)
{
    // LX_LETEXPR is used when (( has already been read, so the input starts behind it. Inner
    // parentheses are counted: the ) of (b) does not end the expression, the later )) does, and x
    // is left for the next call.
    input("a+(b) ))x");
    EXPECT_EQ(yylex(LX_LETEXPR), TOK_WORD);
    EXPECT_EQ(render(yylval.word), "«a+(b) »");
    EXPECT_EQ(token_text(yylex(0)), "x");
    // ((a) || b) is a subshell in a subshell: the text comes back unchanged.
    input("a) || b)");
    // The ) behind a brings the count to zero without a second ) next to it, so this is no
    // expression. The call returns the first ( and puts the second one back in front of the text,
    // which then lexes as ordinary commands.
    EXPECT_EQ(yylex(LX_LETEXPR), '(');
    EXPECT_EQ(yylex(0), '(');
    EXPECT_EQ(token_text(yylex(0)), "a");
    EXPECT_EQ(yylex(0), ')');
    EXPECT_EQ(yylex(0), TOK_ORIF);
    EXPECT_EQ(token_text(yylex(0)), "b");
    EXPECT_EQ(yylex(0), ')');
    EXPECT_EQ(yylex(0), 0);
}

TEST_F(Lex, HereDocumentQueue)
{
    // Does by hand what must be ready before a newline is lexed: a redirection with its encoded
    // delimiter, placed in the queue.
    auto heredoc = [&](unsigned flags, const char *delim) {
        auto *r = area_new<io_redir>(&e->area);
        // Clears body as well, which lets the test see that a here-string's body is never set.
        memset(r, 0, sizeof *r);
        r->flags = static_cast<std::uint16_t>(IO_HEREDOC | flags);
        input(delim);
        // Just one token is read. Reading on to the end of input while earlier entries wait in the
        // queue would be an error, as UnclosedHereDocument shows.
        EXPECT_EQ(yylex(LX_HEREDELIM), TOK_WORD);
        r->delimiter = yylval.word;
        // The rest of the delimiter's source must go, or it would stay on the stack beneath the
        // body text.
        source = nullptr;
        heredoc_queue.items[heredoc_queue.count++] = r;
        return r;
    };
    // Bodies are read in queue order at the newline; here-strings have none.
    io_redir *a = heredoc(IO_EXPAND_BODY, "A");
    io_redir *s = heredoc(IO_HERESTRING, "w");
    io_redir *b = heredoc(IO_STRIP_TABS, "'B'");
    // A is expanded, so its backslash-newline joins 1 and 2 into 12. B is literal and keeps the
    // pair, but loses its leading tabs; its delimiter line is also matched after the tabs are
    // stripped.
    input(" x\n1\\\n2\nA\n\t\tb\\\nc\n\tB\nafter");
    EXPECT_EQ(token_text(yylex(0)), "x");
    // The bodies are read while this newline is lexed, before the token is returned, so they are
    // complete and the queue is empty here.
    EXPECT_EQ(yylex(0), '\n');
    EXPECT_EQ(heredoc_queue.count, 0);
    EXPECT_STREQ(a->body, "12\n");
    EXPECT_STREQ(b->body, "b\\\nc\n");
    EXPECT_EQ(s->body, nullptr);
    EXPECT_EQ(token_text(yylex(0)), "after");

    // With LX_CONTIN the newline is passed; a delimiter at the end of input ends the body.
    io_redir *c = heredoc(0, "\"E\"");
    input("\nbody\nE");
    // The newline is skipped but still triggers the reading of the body; E without a newline ends
    // it, and the next token is the end of input.
    EXPECT_EQ(yylex(LX_CONTIN), 0);
    EXPECT_STREQ(c->body, "body\n");

    // Inside a substitution a delimiter line may be closed by the substitution's ).
    io_redir *d = heredoc(0, "E");
    // Stands for being inside $( ... ). The line E) then counts as the delimiter E, and the )
    // comes back as a token that can close the substitution.
    funsub_close = ')';
    input("\nx\nE)");
    EXPECT_EQ(yylex(LX_CONTIN), ')');
    EXPECT_STREQ(d->body, "x\n");
    // A later lexer call would otherwise still accept ) behind a delimiter.
    funsub_close = 0;
}

TEST_F(Lex, Errors)
{
    struct {
        const char *text;
        const char *message;
        int flags = 0;
    } cases[] = {
        { "'abc", "no closing quote" },  { "\"abc", "no closing quote" },
        { "${x", "no closing quote" },   { "`abc", "no closing quote" },
        { "$'abc", "no closing quote" }, { "@(a", "no closing quote" },
        { "${a[1}", "missing ]" },       { "$(echo", "syntax error" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string err = error_of(c.text, c.flags);
        // Looks for the message as a substring, since the shell prints more around it.
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

TEST_F(Lex, UnclosedHereDocument)
{
    auto *r = area_new<io_redir>(&e->area);
    memset(r, 0, sizeof *r);
    r->flags = IO_HEREDOC;
    input("'E'");
    ASSERT_EQ(yylex(LX_HEREDELIM), TOK_WORD);
    r->delimiter = yylval.word;
    source = nullptr;
    heredoc_queue.items[heredoc_queue.count++] = r;
    // The newline starts the body, and the input runs out before a line with the delimiter.
    std::string err = error_of("\nabc\n");
    EXPECT_NE(err.find("here document 'E' unclosed"), std::string::npos) << err;
    // Second way to fail: x has no newline, so the reading of the body never starts and the
    // waiting entry is found at the end of input.
    heredoc_queue.items[heredoc_queue.count++] = r;
    err = error_of("x");
    EXPECT_NE(err.find("here document 'E' unclosed"), std::string::npos) << err;
}

TEST_F(Lex, Aliases)
{
    // The set covers recursion and chaining. self is not expanded again inside its own value, and
    // a1 and a2 refer to each other, so a1 becomes a2, then a1 y, and stops. The blank ending sp's
    // value makes the next word a candidate too: sp w w gives echo word w, with only the first w
    // replaced.
    define_alias("ll", "ls -l");
    define_alias("self", "self x");
    define_alias("a1", "a2 ");
    define_alias("a2", "a1 y");
    define_alias("sp", "echo ");
    define_alias("w", "word");
    struct {
        const char *text;
        const char *want;
    } cases[] = {
        { "ll /", "ls -l /" },          { "self", "self x" },   { "a1", "a1 y" },
        { "sp w w", "echo word w" },    { "w() {", "w ( ) {" }, { "\\ll", "\\ll" },
        { "ll\nll", "ls -l NL ls -l" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        std::string s;
        int flags = LX_ALIAS;
        // LX_ALIAS is passed only for the first word of a line, as the parser would in command
        // position. A later word that still expands does so because of the trailing blank of the
        // alias before it.
        for (int t; (t = yylex(flags)) != 0; flags = t == '\n' ? LX_ALIAS : 0) {
            if (!s.empty())
                s += ' ';
            s += token_text(t);
        }
        EXPECT_EQ(s, c.want);
    }
    remove_alias("ll");
    EXPECT_EQ(tokens("ll", LX_ALIAS), "ll");
}

TEST_F(Lex, InputSources)
{
    // A pushed-back character at the start of a source becomes a level of its own.
    input("b");
    // Nothing has been read from b yet, so there is no earlier position to step back to.
    unread_char('a');
    EXPECT_EQ(source->kind, SRC_REREAD);
    EXPECT_EQ(read_char(), 'a');
    EXPECT_EQ(read_char(), 'b');
    EXPECT_EQ(read_char(), 0);

    // A word list reads as its words separated by blanks, then a newline.
    const char *words[] = { "a", "b c", nullptr };
    // push_source only creates the level; unlike push_string_source it leaves linking it and
    // making it current to the caller. The words are not quoted on reading, so "b c" lexes as two
    // tokens.
    input_source *s = push_source(SRC_WORDS, &e->area);
    s->u.words = words;
    s->next = source;
    source = s;
    EXPECT_EQ(drain(), "a b c NL");
}

TEST_F(Lex, ScriptFiles)
{
    // The length is given because the text holds a NUL, which is dropped: a and b join to ab.
    input_source *s = push_script(std::string("a\0b c\n", 6) + "d\\\ne");
    EXPECT_EQ(drain(), "ab c NL de");
    EXPECT_EQ(s->line_no, 3);
}

// A read error is no end of input: the shell reports it and stops with a failure.
TEST_F(Lex, ScriptReadErrorEndsTheShell)
{
    // Opening a directory for reading succeeds, but reading from it fails, which gives a
    // dependable read error without a special device.
    int fd = open("/", O_RDONLY);
    ASSERT_GE(fd, 0);
    input_source *s = push_source(SRC_FILE, &e->area);
    s->u.stream = shf_fdopen(fd, SHF_READ, nullptr);
    s->file_name = "dir";
    s->next = source;
    source = s;
    int reason = 0;
    std::string err = capture_stderr([&] {
        try {
            yylex(0);
        } catch (const unwind_exc &u) {
            reason = u.reason;
        }
    });
    // Either reason ends the shell; which one is thrown is left open here.
    EXPECT_TRUE(reason == UNW_EXIT || reason == UNW_LEAVE) << reason;
    EXPECT_NE(exit_status, 0);
    EXPECT_NE(err.find("dir: read error"), std::string::npos) << err;
    // The status is global and would otherwise carry this failure into later tests.
    exit_status = 0;
}

TEST_F(Lex, Wdscan)
{
    input("${a:-${b#@(x|y)}z}${c:1:2}w");
    ASSERT_EQ(yylex(0), TOK_WORD);
    const char *w = yylval.word;
    // From just behind the first opening code the scan stops behind its own close.
    const char *p = wdscan(w + 4, WD_PARAM_CLOSE);
    ASSERT_EQ(p[-2], WD_PARAM_CLOSE);
    EXPECT_EQ(render(p), "⟨{c·: 1†:2†}w");
    // ... also when that close is a delimiter }.
    const char *q = wdscan(p + 4, WD_PARAM_CLOSE);
    EXPECT_EQ(q[-2], WD_PARAM_DELIM);
    EXPECT_EQ(render(q), "w");
    EXPECT_EQ(wdscan(w, WD_END) - w, static_cast<long>(wdsize(w)));
    // \15 is octal for 13, a value that is no code. The explicit NUL is the word's end code; the
    // scan stops behind it, on the terminator that c_str() adds, so the dereference reads 0.
    std::string bad = std::string("\1a\15\1b", 5) + '\0';
    std::string err = capture_stderr([&] { EXPECT_EQ(*wdscan(bad.c_str(), WD_END), 0); });
    EXPECT_NE(err.find("wdscan: unknown char 0xD (carrying on)"), std::string::npos) << err;
}

// One set of rules decides the assignment shape for the parser, the expander of declaration
// arguments, the printer and the here-document assignment; they ask with different shapes.
TEST_F(Lex, AssignmentShapes)
{
    struct {
        const char *text;
        // Answers for no flags, ASG_SUBSCRIPT, ASG_BARE and both. Without ASG_SUBSCRIPT a[1]= is
        // refused; with ASG_BARE nothing may follow the =, not even the empty quotes of a="". A
        // quoted character in the name or operator refuses all four.
        bool plain, subscript, bare, bare_subscript;
    } cases[] = {
        { "a=", true, true, true, true },
        { "a+=", true, true, true, true },
        { "_a1=x", true, true, false, false },
        { "a[1]=", false, true, false, true },
        { "a[b[1]]+=x", false, true, false, false },
        { "a[$i]=", false, true, false, true },
        { "a['x y']=", false, true, false, true },
        { "a[1]]=", false, false, false, false },
        { "a", false, false, false, false },
        { "1a=", false, false, false, false },
        { "a-=", false, false, false, false },
        { "\\a=", false, false, false, false },
        { "a\\=", false, false, false, false },
        { "a\"+\"=", false, false, false, false },
        { "a=\"\"", true, true, false, false },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        // LX_VARASN keeps a['x y']= and the other subscripts together in one word.
        ASSERT_EQ(yylex(LX_VARASN), TOK_WORD);
        const char *w = yylval.word;
        EXPECT_EQ(is_assignment(w, 0), c.plain);
        EXPECT_EQ(is_assignment(w, ASG_SUBSCRIPT), c.subscript);
        EXPECT_EQ(is_assignment(w, ASG_BARE), c.bare);
        EXPECT_EQ(is_assignment(w, ASG_SUBSCRIPT | ASG_BARE), c.bare_subscript);
    }
}

TEST_F(Lex, PlainTextShapes)
{
    struct {
        const char *text;
        long unquoted, quoted, marks;  // the length plain_text gives, -1 for none
        const char *copy;              // what it copies with quote marks passed over
    } cases[] = {
        { "abc", 3, 3, 3, "abc" },        { "a\\bc", -1, 3, 3, "abc" },
        { "'ab'c", -1, -1, 3, "abc" },    { "\"\"", -1, -1, 0, "" },
        { "a$b", -1, -1, -1, nullptr },   { "a*", 2, 2, 2, "a*" },
        { "abcde", -1, -1, -1, nullptr },  // longer than the 4 asked for
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        input(c.text);
        ASSERT_EQ(yylex(0), TOK_WORD);
        const char *w = yylval.word;
        // Room for the limit of 4 characters and the terminating NUL.
        char buf[5];
        EXPECT_EQ(plain_text(w, 0, buf, 4), c.unquoted);
        // With a null buffer the text is only measured.
        EXPECT_EQ(plain_text(w, PT_QUOTED, nullptr, 4), c.quoted);
        // Must be the last of the three calls, since buf is compared with the copy made here.
        // PT_QUOTED alone accepts a\bc but still refuses quote marks; with PT_MARKS, "" is a plain
        // text of length 0.
        EXPECT_EQ(plain_text(w, PT_QUOTED | PT_MARKS, buf, 4), c.marks);
        if (c.copy) {
            EXPECT_STREQ(buf, c.copy);
        }
    }
    input("abc");
    ASSERT_EQ(yylex(0), TOK_WORD);
    EXPECT_TRUE(plain_text_is(yylval.word, "abc"));
    // Both a prefix and a longer text must fail: the whole word has to match.
    EXPECT_FALSE(plain_text_is(yylval.word, "ab"));
    EXPECT_FALSE(plain_text_is(yylval.word, "abcd"));
}

// Every item of a word with one code of each kind, stepped over one at a time, ends where
// the scan of the whole word ends.
TEST_F(Lex, ItemSizesAddUpToTheWord)
{
    input("a\\b\"c\"$(x)$((1))`y`${ z;}${| v;}${p:-@(q|r)}${s#t}${u:1:2}");
    ASSERT_EQ(yylex(0), TOK_WORD);
    const char *w = yylval.word;
    const char *p = w;
    size_t items = 0;
    while (*p != WD_END) {
        // A wrong size for any code would put p in the middle of an item, and the total below
        // would no longer match.
        p += wd_item_size(p);
        items++;
    }
    // p rests on the end code, which wdsize counts, hence the + 1.
    EXPECT_EQ(static_cast<size_t>(p + 1 - w), wdsize(w));
    // Makes sure the loop really walked through the long word and did not meet an early zero.
    EXPECT_GT(items, 20u);
}

TEST_F(Lex, EscapeDecoder)
{
    struct {
        const char *text;
        int value;
        // How far the pointer moves from behind the backslash. 01018 uses 4, the 0 and three octal
        // digits, and leaves the 8. An unrecognized escape uses nothing, so the caller still has
        // its text.
        int used;
    } cases[] = {
        { "n", 10, 1 },
        { "e", 27, 1 },
        { "0101", 'A', 4 },
        { "0", 0, 1 },
        { "01018", 'A', 4 },
        { "x41g", 'A', 3 },
        { "xg", ESC_NONE, 0 },
        { "q", ESC_NONE, 0 },
        { "u00e9", ESC_UNICODE + 0xe9, 5 },
        { "U0001F600", ESC_UNICODE + 0x1F600, 9 },
        { "c", ESC_STOP, 1 },
        { "101", ESC_NONE, 0 },
        { "", ESC_NONE, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *p = c.text;
        EXPECT_EQ(decode_escape(&p), c.value);
        EXPECT_EQ(p - c.text, c.used);
    }
}

}  // namespace

namespace
{

TEST_F(Lex, TenThousandNestedSubstitutions)
{
    std::string deep;
    for (int i = 0; i < 10000; i++)
        deep += "$(";
    deep += "x";
    deep += std::string(10000, ')');
    input(deep);
    ASSERT_EQ(yylex(0), TOK_WORD);
    // Only the outermost level is an item of this word; the levels within are part of its stored
    // text.
    EXPECT_EQ(yylval.word[0], WD_CMDSUB);
}

TEST_F(Lex, LimitsAndLongInput)
{
    // Far too deep: a clear syntax error, no stack overflow.
    std::string deeper;
    for (int i = 0; i < 1000000; i++)
        deeper += "$(";
    std::string err = error_of(deeper);
    EXPECT_NE(err.find("E: vell: "), std::string::npos) << err.substr(0, 200);

    // Nesting inside one word costs no recursion.
    std::string braces;
    for (int i = 0; i < 200000; i++)
        braces += "\"${x:-";
    for (int i = 0; i < 200000; i++)
        braces += "}\"";
    input(braces);
    ASSERT_EQ(yylex(0), TOK_WORD);
    // Twelve bytes a level: quote codes 1 + 1, opening with {, x and NUL 4, the literals : and - 2
    // each, and close with } 2. With the end code that makes 2400001.
    EXPECT_EQ(wdsize(yylval.word), 200000u * (2 + 2 + 1 + 2 + 2 + 2 + 1) + 1);

    // A 10 MB word, and a 10 MB assignment subscript that never closes.
    std::string big(10 << 20, 'a');
    input(big);
    ASSERT_EQ(yylex(0), TOK_WORD);
    // Each literal character takes two bytes, its code and itself, plus one for the end code.
    EXPECT_EQ(wdsize(yylval.word), 2 * big.size() + 1);
    EXPECT_EQ(ident_buf[0], '\0');
    input("a[" + big + "\n");
    ASSERT_EQ(yylex(LX_VARASN), TOK_WORD);
    // a and [ add four bytes and the end code one. The whole text survives the failed search for
    // ], and the newline is still there to be read next.
    EXPECT_EQ(wdsize(yylval.word), 2 * big.size() + 5);
    EXPECT_EQ(yylex(0), '\n');
}

TEST_F(Lex, OddBytes)
{
    // Bytes that are no valid UTF-8 are ordinary characters; $'...' keeps byte escapes.
    EXPECT_EQ(tokens("a\xff\xc3 $'\\xff'"), "a\xff\xc3 «\\\xff»");
    // A NUL byte in a script line is dropped, the rest of the line stays.
    EXPECT_EQ(tokens(std::string("\xe9\x80")), "\xe9\x80");
}

}  // namespace

namespace
{

TEST_F(Lex, Prompts)
{
    set_str(global("PS1"), "!! !> ", 0);
    input_source *s = push_source(SRC_STDIN, &e->area);
    // A single ! in PS1 stands for the number of the next line, so 11 shows as 12, while !! gives
    // one literal !.
    s->line_no = 11;
    set_prompt(0, s);
    EXPECT_STREQ(cur_prompt, "! 12> ");
    set_str(global("PS1"), "$((1+1))$(echo x)$ ", 0);
    set_prompt(0, s);
    EXPECT_STREQ(cur_prompt, "2x$ ");
    // An expansion error falls back to the default prompt.
    set_str(global("PS1"), "${x?}", 0);
    // The capture only keeps the expected error message out of the test's output.
    capture_stderr([&] { set_prompt(0, s); });
    EXPECT_STREQ(cur_prompt, default_prompt);
    set_str(global("PS2"), "more> ", 0);
    // The first argument picks the variable: 0 for PS1, 1 for PS2.
    set_prompt(1, s);
    EXPECT_STREQ(cur_prompt, "more> ");

    struct {
        const char *prompt;
        // Column after printing. In a\tb the tab moves from 1 to 8 and b makes 9; the backspace in
        // ab\bc takes one back. A newline counts as filling the row, so x\nab is 80 + 2. A first
        // character followed by \r becomes the delimiter of hidden text.
        int width;
    } cases[] = {
        { "$ ", 2 },         { "a\tb", 9 },           { "ab\bc", 2 },
        { "x\nab", 80 + 2 }, { "!\r!\x1b[1m!$ ", 2 },  // text between the delimiters has no width
    };
    // Fixes the row width that the newline case depends on.
    set_str(global("COLUMNS"), "80", 0);
    for (auto &c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(prompt_width(c.prompt, -1), c.width);
    }
    // Printing leaves out the columns before the one asked for, never the hidden text.
    std::string out = capture_stderr([] { prompt_width("!\r!\x1b[1m!abcd", 2); });
    // a and b fall before column 2 and are left out. The escape sequence between the delimiters is
    // still sent, as the terminal needs it whatever part is shown.
    EXPECT_EQ(out, "\x1b[1mcd");
}

}  // namespace
