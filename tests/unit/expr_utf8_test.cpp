// UTF-8 decoding and encoding, and display widths.
#include "sh.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Turns UTF-8 mode on before each test and off again after it. The mode is a global entry in opts,
// so a test that switches it off itself has nothing to restore.
class Utf8 : public ::testing::Test
{
protected:
    void SetUp() override { opts[FUTF8_MODE] = 1; }
    void TearDown() override { opts[FUTF8_MODE] = 0; }
};

TEST_F(Utf8, SequenceDecoding)
{
    // Each row gives the text, the expected return value and the code. The return value is the
    // number of bytes used, 0 at the end of the text and -1 for a refused sequence. For "\xc3\xa9"
    // the payload bits are 3 and 0x29, so the code is 3 * 64 + 0x29 = 0xe9.
    struct {
        const char *text;
        int len;
        std::uint32_t code;
    } cases[] = {
        { "", 0, 0 },
        { "a", 1, 'a' },
        { "\x7f", 1, 0x7f },
        { "\xc2\x80", 2, 0x80 },
        { "\xc3\xa9", 2, 0xe9 },
        { "\xdf\xbf", 2, 0x7ff },
        { "\xe0\xa0\x80", 3, 0x800 },
        { "\xe3\x81\x82", 3, 0x3042 },
        { "\xef\xbf\xbd", 3, 0xfffd },
        { "\xed\xa0\x80", 3, 0xd800 },  // surrogates are let through
        // invalid: stray continuation, overlong, non-BMP, out of range, cut short
        { "\x80", -1, 0 },
        { "\xbf", -1, 0 },
        { "\xc0\x80", -1, 0 },
        { "\xc1\xbf", -1, 0 },
        { "\xe0\x9f\xbf", -1, 0 },
        { "\xef\xbf\xbe", -1, 0 },
        { "\xef\xbf\xbf", -1, 0 },
        { "\xf0\x9f\x98\x80", -1, 0 },
        { "\xff", -1, 0 },
        { "\xc3", -1, 0 },
        { "\xc3x", -1, 0 },
        { "\xe3\x81", -1, 0 },
        { "\xe3\x81x", -1, 0 },
        { "\xe3x\x82", -1, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        // No row expects 0xdead, so a decoder that returns a length without storing a code is
        // caught. The empty text must store 0 too.
        std::uint32_t code = 0xdead;
        EXPECT_EQ(utf8_seq_decode(&code, c.text), c.len);
        if (c.len >= 0) {
            EXPECT_EQ(code, c.code);
        }
        // A null destination asks for the length alone, and the result must be the same.
        EXPECT_EQ(utf8_seq_decode(nullptr, c.text), c.len);
    }
}

TEST_F(Utf8, EncodingAndRoundTrips)
{
    // The longest sequence here is three bytes, which leaves room for the terminator that the
    // round trip adds.
    char buf[4];
    // Codes from 0xfffe up have no encoding of their own here and come out as the three bytes of
    // U+FFFD.
    struct {
        std::uint32_t code;
        const char *bytes;
    } cases[] = {
        { 'a', "a" },
        { 0x80, "\xc2\x80" },
        { 0x7ff, "\xdf\xbf" },
        { 0x800, "\xe0\xa0\x80" },
        { 0xfffd, "\xef\xbf\xbd" },
        { 0xfffe, "\xef\xbf\xbd" },
        { 0x10000, "\xef\xbf\xbd" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        int n = utf8_seq_encode(buf, c.code);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.bytes);
    }
    // The range starts at 1 because a zero byte decodes as the end of the text, and stops at
    // 0xfffd because higher codes are replaced and would not come back.
    for (std::uint32_t code = 1; code <= 0xfffd; code++) {
        int n = utf8_seq_encode(buf, code);
        // The decoder finds the end of its input by the NUL, and bytes of an earlier, longer
        // sequence may still be in buf.
        buf[n] = '\0';
        std::uint32_t back;
        ASSERT_EQ(utf8_seq_decode(&back, buf), n) << code;
        ASSERT_EQ(back, code);
    }
}

TEST_F(Utf8, RawBytesSurviveDecodeAndEncode)
{
    std::uint32_t code;
    // 0xe9 announces a three-byte sequence but 'z' cannot continue it, so the byte is taken alone
    // and mapped to 0xef00 + 0xe9 = 0xefe9. Encoding that code gives the single byte back.
    EXPECT_EQ(char_decode(&code, "\xe9z"), 1);
    EXPECT_EQ(code, 0xefe9u);
    char buf[4];
    EXPECT_EQ(char_encode(buf, code), 1);
    EXPECT_EQ(buf[0], '\xe9');

    // Every byte of a mixed string comes back unchanged.
    const std::string text = "a\xc3\xa9\x80\xe3\x81\x82\xe3\x81z\xff";
    std::string out;
    // The text splits into a, c3 a9, 80, e3 81 82, e3, 81, z and ff: the cut sequence near the end
    // yields two raw bytes.
    for (const char *p = text.c_str(); *p;) {
        int n = char_decode(&code, p);
        // A step of zero or less would keep the loop from ever reaching the end.
        ASSERT_GT(n, 0);
        p += n;
        n = char_encode(buf, code);
        out.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(out, text);
    EXPECT_EQ(char_decode(&code, ""), 0);
}

TEST_F(Utf8, ByteModeIsOneCharacterPerByte)
{
    opts[FUTF8_MODE] = 0;
    std::uint32_t code;
    EXPECT_EQ(char_decode(&code, "\xc3\xa9"), 1);
    EXPECT_EQ(code, 0xc3u);
    char buf[4];
    // Byte mode keeps the low eight bits of the code: 0x3042 becomes 0x42.
    EXPECT_EQ(char_encode(buf, 0x3042), 1);
    EXPECT_EQ(buf[0], '\x42');
    EXPECT_EQ(text_width("a\xc3\xa9"), 3u);
    const char *next;
    EXPECT_EQ(char_width("\xe3\x81\x82", &next), 1);
    EXPECT_EQ(*next, '\x81');
    const char *s = "\xc3\xa9";
    // With the mode off a continuation byte is a character of its own, so there is no step back to
    // 0xc3.
    EXPECT_EQ(char_start(s + 1, s), s + 1);
}

TEST_F(Utf8, CodeWidths)
{
    // The rows sit on both sides of range borders, such as 0x10ff with width 1 and 0x1100 with
    // width 2. Control codes give -1. The last row, 0xef80, is the code that stands for the raw
    // byte 0x80, and it takes one column.
    struct {
        std::uint32_t code;
        int width;
    } cases[] = {
        { 0, 0 },      { 0x07, -1 },  { 0x1f, -1 },  { 0x20, 1 },   { 0x7e, 1 },   { 0x7f, -1 },
        { 0x9f, -1 },  { 0xa0, 1 },   { 0xad, 1 },   { 0x300, 0 },  { 0x301, 0 },  { 0x36f, 0 },
        { 0x370, 1 },  { 0x10ff, 1 }, { 0x1100, 2 }, { 0x115f, 2 }, { 0x1160, 0 }, { 0x11ff, 0 },
        { 0x1200, 1 }, { 0x200b, 0 }, { 0x200f, 0 }, { 0x2010, 1 }, { 0x2065, 1 }, { 0x23f0, 2 },
        { 0x23f1, 1 }, { 0x3029, 2 }, { 0x302a, 0 }, { 0x3042, 2 }, { 0xac00, 2 }, { 0xd7a3, 2 },
        { 0xd7b0, 0 }, { 0xfb1e, 0 }, { 0xfeff, 0 }, { 0xff01, 2 }, { 0xffe6, 2 }, { 0xffe7, 1 },
        { 0xfff9, 0 }, { 0xfffb, 0 }, { 0xfffd, 1 }, { 0xef80, 1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(code_width(c.code), c.width);
    }
}

TEST_F(Utf8, CharacterAndTextWidths)
{
    const char *next;
    // The length is how far next moves. For the empty string it moves past the terminator, so a
    // loop over a text has to test for the end before the call.
    struct {
        const char *text;
        int width;
        int len;
    } chars[] = {
        { "a", 1, 1 },
        { "\x07", 1, 1 },          // a control byte counts one column here
        { "\xe3\x81\x82", 2, 3 },  // U+3042
        { "\xcc\x81", 0, 2 },      // U+0301
        { "\xc2\x85", 1, 2 },      // U+0085
        { "\xe9z", 1, 1 },         // invalid
        { "", 1, 1 },
    };
    for (auto &c : chars) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(char_width(c.text, &next), c.width);
        EXPECT_EQ(next - c.text, c.len);
    }

    // Widths add up per character: the accent in "e\xcc\x81" adds 0 to 1, and two wide characters
    // make 4.
    struct {
        const char *text;
        size_t width;
    } texts[] = {
        { "", 0 },          { "a\xc3\xa9", 2 },
        { "e\xcc\x81", 1 }, { "\xe6\x97\xa5\xe6\x9c\xac", 4 },
        { "\xc2\x85", 2 },                      // a C1 control is counted byte by byte
        { "\x01\x7f", 2 },  { "\xe3\x81", 2 },  // a cut sequence is two raw bytes
        { "\xff\xfe", 2 },
    };
    for (auto &t : texts) {
        SCOPED_TRACE(::testing::PrintToString(std::string(t.text)));
        EXPECT_EQ(text_width(t.text), t.width);
    }
}

TEST_F(Utf8, CharStartFindsTheLeadByte)
{
    // Offset 0 is 'a', 1 to 3 are one three-byte character, 4 is 'z' and 5 to 7 are stray
    // continuation bytes.
    const char *s = "a\xe3\x81\x82z\x80\x80\x80";
    EXPECT_EQ(char_start(s + 0, s), s + 0);
    EXPECT_EQ(char_start(s + 2, s), s + 1);
    EXPECT_EQ(char_start(s + 3, s), s + 1);
    EXPECT_EQ(char_start(s + 4, s), s + 4);
    // Stray continuation bytes belong to no character before them.
    EXPECT_EQ(char_start(s + 7, s), s + 7);
    EXPECT_EQ(char_start(s + 1, s + 1), s + 1);
    // The second argument is the start of the text. A continuation byte right there has nothing
    // before it to look at and is its own start.
    const char *t = "\x82";
    EXPECT_EQ(char_start(t, t), t);
}

}  // namespace
