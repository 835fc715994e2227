// The parser and the tree printer: tree shapes, canonical text, syntax errors, round trips
// over real scripts, copies, and limits of nesting and size.
#include "sh.h"

#include "capture.h"
#include "shell_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

const char *const kind_names[] = { "IFBODY", "S",     "SUB",   "PIPE",  "SEQ",    "OR",
                                   "AND",    "NOT",   "COND",  "FOR",   "SELECT", "CASE",
                                   "IF",     "WHILE", "UNTIL", "ELIF",  "ITEM",   "GROUP",
                                   "BG",     "FUNC",  "TIME",  "CHILD", "COPROC" };
static_assert(std::size(kind_names) == TCOPROCESS + 1, "one name per tree kind");

std::string word(const char *w)
{
    return format_tree(nullptr, 0, "%S", w);
}

std::string words(char **wv, const char *sep = " ")
{
    std::string s;
    for (char **p = wv; p && *p; p++)
        s += (p == wv ? "" : sep) + word(*p);
    return s;
}

std::string redirs(const tnode *t)
{
    if (!t->redirs)
        return "";
    std::string s = "{";
    for (io_redir **rp = t->redirs; *rp; rp++) {
        if (rp != t->redirs)
            s += ' ';
        s += format_tree(nullptr, 0, "%R", *rp);
    }
    // each redirection ends with a blank
    for (size_t i; (i = s.find("  ")) != std::string::npos;)
        s.erase(i, 1);
    if (s.back() == ' ')
        s.pop_back();
    return s + "}";
}

// A compact picture of a tree: KIND[data]{redirections}(left,right).
std::string dump(const tnode *t)
{
    if (!t)
        return "-";
    std::string s = t->kind <= TCOPROCESS ? kind_names[t->kind] : "?";
    switch (t->kind) {
        case TSIMPLE:
            s += "[";
            if (t->assigns && t->assigns[0])
                s += words(t->assigns) + " ";
            s += words(t->words) + "]" + redirs(t);
            return s;
        case TCOND:
            return s + "[" + words(t->words) + "]" + redirs(t);
        case TFORLOOP:
        case TSELECTLOOP:
            s += "[" + std::string(t->text);
            if (t->assigns)
                s += " in" + std::string(t->assigns[0] ? " " : "") + words(t->assigns);
            s += "]";
            break;
        case TCASESTMT:
            s += "[" + word(t->text) + "]";
            break;
        case TCASEITEM:
            s += "[" + words(t->assigns, "|") + static_cast<char>(t->aux >> 8) + "]";
            break;
        case TFUNCDEF:
            s += "[" + std::string(t->text) + " " + std::to_string(t->aux) + "]";
            break;
        default:
            break;
    }
    s += redirs(t) + "(" + dump(t->left);
    if (t->right || (t->kind != TSUBSHELL && t->kind != TGROUP && t->kind != TFUNCDEF &&
                     t->kind != TBACKGROUND && t->kind != TCOPROCESS && t->kind != TTIMED &&
                     t->kind != TFORLOOP && t->kind != TSELECTLOOP && t->kind != TCASESTMT))
        s += "," + dump(t->right);
    return s + ")";
}

class Syn : public shell_test
{
protected:
    void SetUp() override
    {
        shell_test::SetUp();
        source = nullptr;
    }
    void TearDown() override
    {
        source = nullptr;
        shell_test::TearDown();
    }

    // The whole text as one program, as eval or a substitution would read it.
    tnode *parse(const std::string &text)
    {
        char *copy = area_strdup(text.c_str(), &e->area);
        input_source *s = push_string_source(SRC_STRING, copy, &e->area);
        return compile(s, false);
    }
    std::string shape(const std::string &text) { return dump(parse(text)); }
    std::string print(const tnode *t) { return format_tree(nullptr, 0, "%T", t); }
    std::string canon(const std::string &text) { return print(parse(text)); }

    // The diagnostic of a text that must not parse. As a file, the text is read a line
    // at a time and lines are counted; as a string, it is one program.
    std::string error_of(const std::string &text, bool as_file = false)
    {
        bool failed = false;
        std::string err = capture_stderr([&] {
            try {
                input_source *s;
                if (as_file) {
                    s = push_script(text);
                } else {
                    char *copy = area_strdup(text.c_str(), &e->area);
                    s = push_string_source(SRC_STRING, copy, &e->area);
                }
                for (;;) {
                    tnode *t = compile(s, false);
                    if (t && t->kind == TIFBODY && !t->left && !t->right)
                        break;
                }
            } catch (const unwind_exc &) {
                failed = true;
            }
        });
        source = nullptr;
        EXPECT_TRUE(failed) << text;
        return err;
    }

    exec_env *top = nullptr;
};

struct shape_case {
    const char *text;
    const char *tree;
};

TEST_F(Syn, TreeShapes)
{
    static const shape_case cases[] = {
        { "a | b | c", "PIPE(S[a],PIPE(S[b],S[c]))" },
        { "a; b; c", "SEQ(S[a],SEQ(S[b],S[c]))" },
        { "a\nb\n\nc\n", "SEQ(S[a],SEQ(S[b],S[c]))" },
        { "a && b || c", "OR(AND(S[a],S[b]),S[c])" },
        { "a || b && c | d", "AND(OR(S[a],S[b]),PIPE(S[c],S[d]))" },
        { "a & b |& c", "SEQ(BG(S[a]),SEQ(COPROC(S[b]),S[c]))" },
        { "! a | b", "NOT(-,PIPE(S[a],S[b]))" },
        { "time a | b", "TIME(PIPE(S[a],S[b]))" },
        { "time", "TIME(-)" },
        { "if a; then b; elif c; then d; else e; fi",
          "IF(S[a],IFBODY(S[b],ELIF(S[c],IFBODY(S[d],S[e]))))" },
        { "if a\nthen b\nfi", "IF(S[a],IFBODY(S[b],-))" },
        { "while a; do b; done; until c; do :; done", "SEQ(WHILE(S[a],S[b]),UNTIL(S[c],S[:]))" },
        { "for i in a; { b; }", "FOR[i in a](S[b])" },
        { "for i; do a; done", "FOR[i](S[a])" },
        { "for i in; do a; done", "FOR[i in](S[a])" },
        { "for i in x 'y z'\ndo a; done", "FOR[i in x \"y z\"](S[a])" },
        { "for i do a; done", "FOR[i](S[a])" },
        { "select i in a b; do c; done", "SELECT[i in a b](S[c])" },
        { "for a[1] in x; do :; done", "FOR[a[1] in x](S[:])" },
        { "case x in (a|b) echo;; c) ;& d) e;| f) ;;& esac",
          "CASE[x](ITEM[a|b;](S[echo],ITEM[c&](-,ITEM[d|](S[e],ITEM[f|](-,-)))))" },
        { "case x in a) b; esac", "CASE[x](ITEM[a;](S[b],-))" },
        { "case x in esac", "CASE[x](-)" },
        { "case x { a) echo;; }", "CASE[x](ITEM[a;](S[echo],-))" },
        { "case x { esac) echo;; }", "CASE[x](ITEM[esac;](S[echo],-))" },
        { "case x in (esac|'}') ;; esac", "CASE[x](ITEM[esac|\"}\";](-,-))" },
        { "{ a; b; } >f", "GROUP{>f}(SEQ(S[a],S[b]))" },
        { "(a) 2>&1", "SUB{2>&1}(S[a])" },
        { ">out (echo)", "SUB{>out}(S[echo])" },
        { "foo=(a b c)", "S[\\builtin set -A foo -- a b c]" },
        { "x+=(1\n2)", "S[\\builtin set -A x+ -- 1 2]" },
        { "<in a=(1) >out", "S[\\builtin set -A a -- 1]{<in >out}" },
        { "((x++)) >f", "GROUP{>f}(S[\\builtin let \"x++\"])" },
        { "a=1 b=2 cmd c=3", "S[a=1 b=2 cmd c=3]" },
        { "a[i+1]=x b+=y", "S[a[i+1]=x b+=y ]" },
        { "echo a &>f", "S[echo a]{>f 2>&1}" },
        { "3<&- cat 4>&2 <>rw 5>|f >>g", "S[cat]{3<&- 4>&2 <>rw 5>|f >>g}" },
        { "[[ -n $x && ( a == b* || ! c ) ]]", "COND[-n $x && ( a == b* || ! c )]" },
        { "[[ a < b ]] && [[ c > d ]]", "AND(COND[a < b],COND[c > d])" },
        { "[[ !x ]]", "COND[!x]" },
        { "function f() { :; }", "FUNC[f 0](GROUP(S[:]))" },
        { "function f { :; }", "FUNC[f 1](GROUP(S[:]))" },
        { "f() { }", "FUNC[f 0](S[\\:])" },
        { "f() ;", "FUNC[f 0](S[\\:])" },
        { "f()\n\n( a )", "FUNC[f 0](SUB(S[a]))" },
        { "f() { a; } >log", "FUNC[f 0](GROUP{>log}(S[a]))" },
        { "f() for i; do :; done", "FUNC[f 0](FOR[i](S[:]))" },
        { "{ f() { :; } }", "GROUP(FUNC[f 0](GROUP(S[:])))" },
    };
    for (const shape_case &c : cases)
        EXPECT_EQ(shape(c.text), c.tree) << c.text;
}

// [[ ]] needs its operand count right, not just its words: a unary operator takes the next
// word even when it looks like an operator.
TEST_F(Syn, ConditionOperandsAndPrecedence)
{
    EXPECT_EQ(shape("[[ -z -n ]]"), "COND[-z -n]");
    EXPECT_EQ(shape("[[ ! ! a = b ]]"), "COND[! ! a = b]");
    EXPECT_EQ(shape("[[ \"-n\" ]]"), "COND[\"-n\"]");  // quoted: an operand, not an operator
}

TEST_F(Syn, MarksAndFlags)
{
    tnode *t = parse("time a");
    ASSERT_EQ(t->kind, TTIMED);
    ASSERT_TRUE(t->left->text);
    EXPECT_EQ(t->left->text[0], '\0');
    EXPECT_EQ(t->left->text[1], '\0');

    t = parse("cat <<\nbody\n<<\n");
    io_redir *r = t->redirs[0];
    EXPECT_EQ(r->flags & IO_KIND_MASK, IO_HEREDOC);
    EXPECT_TRUE(r->flags & IO_EXPAND_BODY);
    EXPECT_TRUE(r->flags & IO_NO_DELIM);
    EXPECT_EQ(word(r->delimiter), "<<");
    EXPECT_STREQ(r->body, "body\n");

    t = parse("cat <<'E' <<F\nq\nE\nu\nF\n");
    EXPECT_FALSE(t->redirs[0]->flags & IO_EXPAND_BODY);
    EXPECT_TRUE(t->redirs[1]->flags & IO_EXPAND_BODY);
    EXPECT_STREQ(t->redirs[0]->body, "q\n");
    EXPECT_STREQ(t->redirs[1]->body, "u\n");

    // the body of an unquoted delimiter is expanded however long the delimiter is
    std::string delim(100, 'D');
    t = parse("cat <<" + delim + "\n$x\n" + delim + "\n");
    EXPECT_TRUE(t->redirs[0]->flags & IO_EXPAND_BODY);
    EXPECT_STREQ(t->redirs[0]->body, "$x\n");

    t = parse("cat 3<&-");
    r = t->redirs[0];
    EXPECT_EQ(r->flags & IO_KIND_MASK, IO_DUPFD);
    EXPECT_TRUE(r->flags & IO_DUP_IN);
    EXPECT_EQ(r->fd, 3);
    EXPECT_EQ(word(r->target), "-");

    t = parse("echo a &>>f");
    EXPECT_EQ(t->redirs[0]->flags & IO_KIND_MASK, IO_APPEND);
    EXPECT_FALSE(t->redirs[0]->flags & IO_BOTH_OUT);
    EXPECT_EQ(t->redirs[1]->fd, 2);
    EXPECT_EQ(word(t->redirs[1]->target), "1");

    input_source *s = push_script("a\n\nf() { :; }\nb &&\n\nc\n");
    EXPECT_EQ(compile(s, false)->line_no, 1);
    EXPECT_EQ(compile(s, false), nullptr);  // an empty line
    EXPECT_EQ(compile(s, false)->line_no, 3);
    t = compile(s, false);
    ASSERT_EQ(t->kind, TANDIF);
    EXPECT_EQ(t->left->line_no, 4);
    EXPECT_EQ(t->right->line_no, 6);
}

// A plain group of a trim pattern is a pattern group in the word, not literal text; it is
// printed without the blank that marks it.
TEST_F(Syn, TrimPatternGroups)
{
    char *w = parse("echo ${x#(a|b)}")->words[1];
    const char group[] = { WD_PAT_OPEN, ' ', WD_LIT, 'a', WD_PAT_ALT, WD_LIT, 'b', WD_PAT_CLOSE };
    EXPECT_NE(std::search(w, w + wdsize(w), group, group + sizeof group), w + wdsize(w));
    EXPECT_EQ(word(w), "${x#(a|b)}");
}

TEST_F(Syn, DeclarationUtilitiesAreMarked)
{
    tentry *tp = table_find(&builtins, "typeset");
    if (!tp || !(tp->flags & BF_DECL_UTIL))
        GTEST_SKIP() << "typeset is not registered as a declaration utility yet";
    EXPECT_EQ(parse("typeset a=1")->aux, TAUX_DECL_UTIL);
    EXPECT_EQ(parse("x=1 command typeset a")->aux, TAUX_DECL_UTIL);
    EXPECT_EQ(parse("echo typeset")->aux, 0);
    EXPECT_EQ(parse("command echo typeset")->aux, 0);
    // the argument words of a declaration utility read subscripts
    EXPECT_EQ(shape("typeset a[1 + 2]=x"), "S[typeset a[1 + 2]=x]");
}

// A newline inside an alias body separates commands even where newlines end the list; the
// alias text is part of the tree, already expanded.
TEST_F(Syn, AliasBodies)
{
    auto alias = [](const char *name, const char *value) {
        tentry *ap = table_enter(&aliases, name, hash(name));
        ap->flags |= VF_DEFINED | VF_ISSET;
        ap->val.str = const_cast<char *>(value);
    };
    alias("two", "echo a\necho b");
    alias("loop", "while false; do");
    input_source *s = push_script("two; echo c\nloop :; done\n");
    EXPECT_EQ(dump(compile(s, true)), "SEQ(S[echo a],SEQ(S[echo b],S[echo c]))");
    EXPECT_EQ(dump(compile(s, true)), "WHILE(S[false],S[:])");
    EXPECT_EQ(canon("x=$(two)"), "x=$(\\echo a ; \\echo b ) ");
    source = nullptr;
    for (const char *name : { "two", "loop" })
        table_find(&aliases, name)->flags &= ~(VF_DEFINED | VF_ISSET);
}

struct print_case {
    const char *text;
    const char *printed;
};

TEST_F(Syn, CanonicalText)
{
    static const print_case cases[] = {
        { "ls | wc", "\\ls | \\wc " },
        { "x=$(ls | wc)", "x=$(\\ls | \\wc ) " },
        { "a & b", "\\a &  \\b " },  // no ';' after '&'
        { "a |& b", "\\a |&  \\b " },
        { "a; b && c || d", "\\a ; \\b && \\c || \\d " },
        { "! a | b", "! \\a | \\b " },
        { "time a", "time \\a " },
        { "f() { echo 'a$b'; }", "f() { \\echo \"a\\$b\" ; } " },
        { "function if() { :; }", "function if() { \\: ; } " },
        { "function f { :; }", "function f { \\: ; } " },
        { "if a; then b; elif c; then d; else e; fi",
          "if \\a ; then \\b ; elif \\c ; then \\d ; else \\e ; fi " },
        { "while a; do b; done", "while \\a ; do \\b ; done " },
        { "for i in x y; do b; done", "for i in x y ; do \\b ; done " },
        { "for i; do b; done", "for i do \\b ; done " },
        { "case x in a|b) echo;; c) ;& esac", "case x in (a|b) \\echo  ;; (c)  ;& esac " },
        { "{ a; } >f", "{ \\a ; } >f " },
        { "(a)", "( \\a ) " },
        { "echo $( (a) )", "\\echo $( ( \\a ) ) " },
        { "[[ a < b && -n c ]]", "[[ a < b && -n c ]] " },
        { "((x+=1))", "{ \\builtin let \"x+=1\" ; } " },
        { "a=(1 2)", "\\builtin set -A a -- 1 2 " },
        { "echo 2>&1 >>f <>g 3>|h <<<w 4<&5", "\\echo 2>&1 >>f <>g 3>|h <<<w 4<&5 " },
        { "echo a &>f", "\\echo a >f 2>&1 " },
        { "echo 'a b' \"c $d\" $'e\\tf' \\g", "\\echo \"a b\" \"c $d\" \"e\tf\" \\g " },
        { "echo 'q\"$`\\'", "\\echo \"q\\\"\\$\\`\\\\\" " },
        { "./run x; [ a ]; x=1 ls", "./run x ; \\[ a ] ; x=1 \\ls " },
        { "'if' a; \\ls", "\"if\" a ; \\ls " },
        // a plain group of a trim pattern is written without the blank it is stored with
        { "echo ${x#(a|b)} ${x%%(a)*} ${x%@(a|b)}", "\\echo ${x#(a|b)} ${x%%(a)*} ${x%@(a|b)} " },
        { "echo ${x:-\"a b\"} ${#x} ${x:1:2} ${x//a/b}",
          "\\echo ${x:-\"a b\"} ${#x} ${x: 1:2} ${x//a/b} " },
        { "echo $((1 + 2)) ${ a;} ${|b;}", "\\echo $((1 + 2)) ${ \\a ;} ${|\\b ;} " },
        { "cat <<E\nhi $x\nE\n", "\\cat <<E \nhi $x\nE\n" },
        { "cat <<-E; echo\n\tx\n\tE\n", "\\cat <<-E ;\nx\nE\n\\echo " },
        { "cat <<E | cat <<F && :\n1\nE\n2\nF\n", "\\cat <<E | \n1\nE\n\\cat <<F && \n2\nF\n\\: " },
        { "x=<<E\nbody\nE\n", "x=<<E \nbody\nE\n" },
    };
    for (const print_case &c : cases)
        EXPECT_EQ(canon(c.text), c.printed) << c.text;
}

// Here-documents on lines of their own stay on lines of their own in the one-line text, which
// is parsed again when a command substitution runs: no line gets more than ten of them.
TEST_F(Syn, ManyHereDocumentsInOneLineText)
{
    std::string text;
    for (int i = 0; i < 25; i++)
        text += "cat <<E" + std::to_string(i) + "\nbody\nE" + std::to_string(i) + "\n";
    for (const std::string &src : { text, "case x in a)\n" + text + ";; esac\n" }) {
        std::string t1 = canon(src);
        EXPECT_EQ(canon(t1), t1);
    }
    std::string sub = canon("x=$(" + text + ")");
    EXPECT_EQ(canon(sub), sub);
}

// Function listings go over several lines; a here-document body follows the line with its <<.
TEST_F(Syn, MultiLineListing)
{
    tnode *t = parse("f() { cat <<E\nbody\nE\necho x; if a; then b; fi; }");
    std::FILE *tmp = std::tmpfile();
    shf sh;
    shf_fdopen(fileno(tmp), SHF_WRITE, &sh);
    print_function(&sh, 0, false, t->text, t->left);
    shf_flush(&sh);
    std::rewind(tmp);
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
    std::fclose(tmp);
    EXPECT_EQ(std::string(buf, n),
              "f() {\n\t\\cat <<E \nbody\nE\n\t\\echo x \n\tif \\a \n\tthen\n\t\t\\b \n\tfi \n} ");
}

struct error_case {
    const char *text;
    const char *message;
};

TEST_F(Syn, SyntaxErrors)
{
    static const error_case cases[] = {
        { "if true; then; fi", "syntax error: unexpected ';'" },
        { "if true; then :; else fi", "syntax error: unexpected 'fi'" },
        { "echo )", "syntax error: unexpected ')'" },
        { "a && ", "syntax error: unexpected EOF" },
        { "cat <", "syntax error: unexpected EOF" },
        { "for 1 in a; do :; done", "for: bad identifier" },
        { "select x-y; do :; done", "select: bad identifier" },
        { "function 'a b' { :; }", "a b: invalid function name" },
        { "function f echo", "syntax error: unexpected 'echo'" },
        { "echo a (b)", "syntax error: unexpected '('" },
        { "x=a(b)", "syntax error: unexpected '('" },
        { "case x in a) echo a ) esac", "syntax error: unexpected ')'" },
        { "case x >y in a) ;; esac", "syntax error: unexpected '> '" },
        { "echo >a1 >a2 >a3 >a4 >a5 >a6 >a7 >a8 >a9 >b0 >b1", "too many redirections" },
        { "echo >a1 >a2 >a3 >a4 >a5 >a6 >a7 >a8 >a9 &>b0", "too many redirections" },
        { "cat <<a <<b <<c <<d <<e <<f <<g <<h <<i <<j <<<k", "too many <<s" },
        { "[[ -n ]]", "syntax error: missing argument ']]'" },
        { "[[ a b ]]", "syntax error: unexpected operator/operand 'b'" },
        { "[[ ( a ]]", "syntax error: missing ) ']]'" },
        { "[[ a = ]]", "syntax error: missing second argument ']]'" },
        { "[[ ]]", "syntax error: expression expected ']]'" },
        { "echo \"$(case)\"", "syntax error: unexpected ')'" },
        { "a=(1 2) b=3", "syntax error: unexpected 'b=3'" },
        { "a=(1 2) echo x", "syntax error: unexpected 'echo'" },
    };
    for (const error_case &c : cases)
        EXPECT_EQ(error_of(c.text), "E: vell: " + std::string(c.message) + "\n") << c.text;
}

// A construct left open at the end of the input is named at the line where it started.
TEST_F(Syn, UnmatchedAtStartLine)
{
    static const error_case cases[] = {
        { "echo a\nwhile true\ndo\n\techo b\n", "t[2]: syntax error: unmatched 'while'" },
        { "if a; then\n\t{\n\t\tfor i in a; do :; done\n", "t[2]: syntax error: unmatched '{'" },
        { "\n\nif a; then\n\twhile b; do :; done\n", "t[3]: syntax error: unmatched 'if'" },
        { "case x in\na) b;;\n", "t[1]: syntax error: unmatched 'case'" },
        { "x\n(\ny\n", "t[2]: syntax error: unmatched '('" },
        { "a |\n", "t[1]: syntax error: unexpected EOF" },
        { "f() {\n:\n", "t[1]: syntax error: unmatched '{'" },
    };
    for (const error_case &c : cases) {
        EXPECT_EQ(error_of(c.text, true), "E: vell: " + std::string(c.message) + "\n") << c.text;
    }
}

// From the build's own record of the source tree: __FILE__ is relative when a package
// build maps file prefixes, and the tests do not run in the source tree.
std::string fixture_dir()
{
    return std::string(VELL_TEST_FIXTURES) + "/parse";
}

std::vector<std::string> fixtures()
{
    std::vector<std::string> names;
    if (DIR *d = opendir(fixture_dir().c_str())) {
        while (dirent *de = readdir(d))
            if (de->d_name[0] != '.')
                names.push_back(fixture_dir() + "/" + de->d_name);
        closedir(d);
    }
    return names;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The canonical text reads back as the same program. Backquoted text is stored raw and
// printed as $(...), which is parsed on the way back, and an empty substring offset is stored
// as 0, which reads back with the blank of a written offset: there only the second print is
// the fixed point.
TEST_F(Syn, RoundTripOverFixtures)
{
    std::vector<std::string> names = fixtures();
    ASSERT_GE(names.size(), 5u) << fixture_dir();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string src = slurp(name);
        std::string t1 = canon(src);
        std::string t2 = canon(t1);
        std::string t3 = canon(t2);
        EXPECT_EQ(t2, t3);
        if (src.find('`') == std::string::npos && src.find("::") == std::string::npos) {
            EXPECT_EQ(t1, t2);
        }
    }
}

// A listing over several lines (typeset -f) reads back as the same program.
TEST_F(Syn, MultiLineRoundTrip)
{
    for (const std::string &name : fixtures()) {
        SCOPED_TRACE(name);
        tnode *t = parse(slurp(name));
        std::FILE *tmp = std::tmpfile();
        shf sh;
        shf_fdopen(fileno(tmp), SHF_WRITE, &sh);
        print_tree(&sh, 0, "%T", t);
        shf_flush(&sh);
        std::rewind(tmp);
        std::string listing = read_rest(tmp);
        std::fclose(tmp);
        EXPECT_NE(listing.find('\n'), std::string::npos);
        EXPECT_EQ(canon(listing), canon(print(t)));  // as the round trip above
    }
}

// Read as a script, a line at a time, every fixture parses command by command.
TEST_F(Syn, FixturesParseAsScripts)
{
    for (const std::string &name : fixtures()) {
        SCOPED_TRACE(name);
        std::string err = capture_stderr([&] {
            try {
                input_source *s = push_script(slurp(name));
                int commands = 0;
                for (tnode *t; (t = compile(s, false)) == nullptr || t->kind != TIFBODY ||
                               t->left || t->right;)
                    commands += t != nullptr;
                EXPECT_GT(commands, 5);
            } catch (const unwind_exc &) {
                ADD_FAILURE() << "syntax error";
            }
        });
        source = nullptr;
        EXPECT_EQ(err, "");
    }
}

// A function body outlives the command that defined it: the copy must not share anything
// with the parse area.
TEST_F(Syn, CopyIsIndependent)
{
    for (const std::string &name : fixtures()) {
        SCOPED_TRACE(name);
        mem_area other;
        area_init(&other);
        std::string printed;
        tnode *copy;
        {
            env_guard g(ENV_EXEC);
            tnode *t = parse(slurp(name));
            printed = print(t);
            copy = copy_tree(t, &other);
            source = nullptr;
        }  // the parse area is gone here
        EXPECT_EQ(print(copy), printed);
        free_tree(copy, &other);
        area_free_all(&other);
    }
}

std::string nested(int depth, const char *open, const char *inner, const char *close)
{
    std::string s;
    s.reserve(static_cast<size_t>(depth) * (strlen(open) + strlen(close)) + strlen(inner));
    for (int i = 0; i < depth; i++)
        s += open;
    s += inner;
    for (int i = 0; i < depth; i++)
        s += close;
    return s;
}

int depth_of(const tnode *t, int kind)
{
    int depth = 0;
    for (; t && t->kind == kind; t = t->left)
        depth++;
    return depth;
}

// Ten thousand levels parse and print; a million give an error, not a crash.
TEST_F(Syn, DeepNesting)
{
    tnode *t = parse(nested(10000, "( ", "true", " )"));
    EXPECT_EQ(depth_of(t, TSUBSHELL), 10000);
    EXPECT_EQ(print(t), nested(10000, "( ", "\\true ", ") "));
    EXPECT_EQ(depth_of(parse(nested(10000, "{ ", "a", "; }")), TGROUP), 10000);
    EXPECT_NE(parse(nested(3000, "if a; then ", "b", "; fi")), nullptr);

    std::string err = error_of(nested(1000000, "( ", "true", " )"));
    EXPECT_NE(err.find("syntax error: too deeply nested"), std::string::npos) << err;
    err = error_of("[[ " + nested(1000000, "( ", "a", " )") + " ]]");
    EXPECT_NE(err.find("too deeply nested"), std::string::npos) << err;
}

// Long chains lean one way and are walked in loops: no recursion along them when parsing,
// printing, copying or freeing.
TEST_F(Syn, LongChains)
{
    std::string seq, pipe, andor;
    for (int i = 0; i < 200000; i++) {
        seq += "a;";
        pipe += i ? "|b" : "b";
        andor += i ? "&&c" : "c";
    }
    for (const std::string *s : { &seq, &pipe, &andor }) {
        tnode *t = parse(*s);
        std::string printed = print(t);
        mem_area other;
        area_init(&other);
        tnode *copy = copy_tree(t, &other);
        EXPECT_EQ(print(copy).size(), printed.size());
        free_tree(copy, &other);
        area_free_all(&other);
    }
}

template <class F>
double seconds(F fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Parsing time grows with the input, not with its square.
TEST_F(Syn, ParsingIsLinear)
{
    auto make = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) {
            s += 'f';
            s += std::to_string(i);
            s += "() { case $1 in a|b) x=\"${y:-$(echo z)}\";; esac; cat <<E\nline $i\nE\n}\n";
        }
        return s;
    };
    std::string small = make(4000), big = make(16000);
    double ts = 1e9, tb = 1e9;
    for (int round = 0; round < 3; round++) {
        ts = std::min(ts, seconds([&] {
                          env_guard g(ENV_EXEC);
                          parse(small);
                          source = nullptr;
                      }));
        tb = std::min(tb, seconds([&] {
                          env_guard g(ENV_EXEC);
                          parse(big);
                          source = nullptr;
                      }));
    }
    EXPECT_LT(tb, ts * 10) << "4x the input took " << tb / ts << "x the time";
}

}  // namespace
