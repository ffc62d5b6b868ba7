// CGI form parsing on buffers of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ossa/tools/cgi/cgi.h"

namespace {

// Every item cgiParseVars hands out for text, and the index after each call.
std::vector<std::string> items(std::string text, std::vector<int>* indices = nullptr)
{
    // The parser writes decoded bytes and terminators into its input, so each call works on a
    // private, writable copy. The NUL pushed next is what ends the last item.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::vector<std::string> got;
    int index = 0;
    while (char* item = cgiParseVars(buf.data(), &index)) {
        got.emplace_back(item);
        if (indices) indices->push_back(index);
        // A text of n characters has at most n separators and so n + 1 items, which "a==b&&"
        // nearly shows with five. An index that stopped advancing ends up one item over and fails
        // the comparison instead of hanging.
        if (got.size() > text.size() + 1) break;   // would never end
    }
    return got;
}

using Items = std::vector<std::string>;

TEST(CgiParseVars, DecodesNamesAndValuesInTurn)
{
    // In "a==b&&" the second '=' and the second '&' each end an item at once, and the text's end
    // closes one more: a, empty, b, empty, empty. In "%3D=%26" the escaped separators are data;
    // only the bare '=' splits.
    const struct {
        const char* text;
        Items want;
    } cases[] = {
        {"name=Joe+Doe&pizza=yes", {"name", "Joe Doe", "pizza", "yes"}},
        {"a=%41%42&b=%2B", {"a", "AB", "b", "+"}},
        {"x=1+2", {"x", "1 2"}},
        {"", {""}},
        {"a==b&&", {"a", "", "b", "", ""}},
        {"%3D=%26", {"=", "&"}},
        {"%4gh", {"\x04h"}},   // a non-hex digit ends the number; both characters are consumed
        {"%zzq", {std::string("\0", 1) + "q"}},
    };
    for (const auto& c : cases) {
        Items got = items(c.text);
        // An item decoded to a NUL byte reads as the text before it.
        Items want;
        // Going through c_str() cuts the wanted text at its first NUL, just as items() does when
        // it builds a string from the returned pointer. The "%zzq" case therefore compares two
        // empty strings.
        for (const std::string& w : c.want) want.emplace_back(w.c_str());
        EXPECT_EQ(got, want) << c.text;
    }
}

TEST(CgiParseVars, TheIndexHoldsTheSeparatorAndMinusOneAtTheEnd)
{
    std::vector<int> indices;
    EXPECT_EQ(items("ab=c&d", &indices), (Items{"ab", "c", "d"}));
    // "ab" ends at the '=' at 2 and "c" at the '&' at 4. "d" ends with the text, so its call
    // already sets -1 and the following call returns null.
    EXPECT_EQ(indices, (std::vector<int>{2, 4, -1}));
}

TEST(CgiParseVars, AnEscapeAtTheEndNeverReadsPastTheText)
{
    // The text sits at the end of its buffer; a sanitizer build sees any read past it.
    for (const char* text : {"a=%", "a=%4", "%", "%F"}) {
        // The allocation is the text and its NUL with nothing spare, 5 bytes for "a=%4", so a
        // decoder that skipped two characters regardless would leave the block.
        const size_t n = strlen(text) + 1;
        std::unique_ptr<char[]> buf(new char[n]);
        memcpy(buf.get(), text, n);
        int index = 0;
        int calls = 0;
        // The call count bounds a parse that never finishes; the index check below then reports
        // it.
        while (cgiParseVars(buf.get(), &index) && ++calls < 4) {
        }
        EXPECT_EQ(index, -1) << text;
    }
    EXPECT_EQ(items("a=%4"), (Items{"a", "\x04"}));
}

// The leading dashes are included because the parser takes the body's whole first line as the
// divider.
const std::string kDivider = "--xyzzy";
std::string part(const std::string& headers, const std::string& data)
{
    // Each header brings its own line end, so the one added after them forms the empty line that
    // closes the headers. The one after the data belongs to the next divider and is not counted in
    // DataSize.
    return kDivider + "\r\n" + headers + "\r\n" + data + "\r\n";
}

int parse(const std::string& body, std::vector<CGIPARSEREC>& recs, std::vector<char>& buf)
{
    // The records point into buf, so the caller owns it and must keep it as long as it reads them;
    // another parse into the same buf replaces what they pointed to.
    buf.assign(body.begin(), body.end());
    return cgiParseMultiVars(buf.data(), static_cast<int>(buf.size()), recs.data(), static_cast<int>(recs.size()));
}

TEST(CgiParseMultiVars, PartsParseIntoRecordsOfExactSizes)
{
    // The length is given because a string built from the literal alone would stop at the first
    // NUL: 3 + 1 + 3 + 2 + 1 = 10 bytes.
    const std::string file("one\0two\r\n\0", 10);   // NUL bytes and a line end inside the data
    const std::string body = part("Content-Disposition: form-data; name=\"field\"\r\n", "value") +
                             part("Content-Disposition: form-data; name=\"f\"; filename=\"bin.dat\"\r\n"
                                  "Content-Type:   text/plain\r\n",
                                  file) +
                             kDivider + "--\r\n";
    // Two records more than there are parts, to show that the unused ones come back zeroed.
    std::vector<CGIPARSEREC> recs(4);
    std::vector<char> buf;
    ASSERT_EQ(parse(body, recs, buf), 2);
    EXPECT_STREQ(recs[0].Name, "field");
    EXPECT_EQ(recs[0].Filename, nullptr);
    EXPECT_EQ(recs[0].Type, nullptr);
    EXPECT_EQ(std::string(recs[0].Data, recs[0].DataSize), "value");
    EXPECT_STREQ(recs[1].Name, "f");
    EXPECT_STREQ(recs[1].Filename, "bin.dat");
    EXPECT_STREQ(recs[1].Type, "text/plain");
    // Fatal on a mismatch, since the next line reads DataSize bytes from Data.
    ASSERT_EQ(recs[1].DataSize, static_cast<int>(file.size()));
    EXPECT_EQ(std::string(recs[1].Data, recs[1].DataSize), file);
    EXPECT_EQ(recs[1].Data[recs[1].DataSize], '\0');
    for (size_t i = 2; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].Name, nullptr);
        EXPECT_EQ(recs[i].DataSize, 0);
    }
}

TEST(CgiParseMultiVars, StopsAtTheLastRecord)
{
    const std::string p = part("Content-Disposition: form-data; name=\"a\"\r\n", "1");
    std::vector<CGIPARSEREC> recs(1);
    std::vector<char> buf;
    // With its only record filled, the parser returns before it looks at what follows the second
    // divider.
    EXPECT_EQ(parse(p + p + p + kDivider + "--\r\n", recs, buf), 1);
    EXPECT_STREQ(recs[0].Name, "a");
    // Empty data are two bytes in: the line end right before the divider.
    EXPECT_EQ(parse(part("Content-Disposition: form-data; name=\"e\"\r\n", "") + kDivider + "--\r\n", recs, buf), 1);
    EXPECT_EQ(recs[0].DataSize, 0);
}

TEST(CgiParseMultiVars, BodiesOfTheWrongFormAreRefused)
{
    const std::string named = "Content-Disposition: form-data; name=\"a\"\r\n";
    const std::string closing = kDivider + "--\r\n";
    // Most bodies differ from a good one in a single place. With only the closing divider,
    // "--xyzzy--" is itself taken as the divider line, and the search for a header line then
    // fails.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"no leading dashes", "xxyzzy\r\n" + named + "\r\n1\r\n" + closing},
        {"a divider of two characters", "--\r\n" + named + "\r\n1\r\n--\r\n"},
        {"no line end after the divider", kDivider},
        {"a header line without its line end", kDivider + "\r\nContent-Disposition: form-data; name=\"a\""},
        {"an unquoted value", part("Content-Disposition: form-data; name=field\r\n", "1") + closing},
        {"an unclosed quote", part("Content-Disposition: form-data; name=\"field\r\n", "1") + closing},
        {"no name", part("Content-Disposition: form-data; filename=\"f\"\r\n", "1") + closing},
        {"no closing divider", part(named, "1")},
        {"data without a line end before the divider", kDivider + "\r\n" + named + "\r\n1" + closing},
        {"no line end after the closing dashes", part(named, "1") + kDivider + "--"},
        {"junk after a divider", part(named, "1") + kDivider + "junk\r\n"},
        {"only the closing divider", closing},
        {"a divider that never ends", "--" + std::string(600, 'b')},
    };
    // There must be room for more than one record: with a single one the parser would return 1 for
    // "junk after a divider" before reaching the junk.
    std::vector<CGIPARSEREC> recs(3);
    std::vector<char> buf;
    for (const auto& c : cases) EXPECT_EQ(parse(c.body, recs, buf), -1) << c.what;
    // A record count of 0 is refused before the records or the body are touched.
    EXPECT_EQ(cgiParseMultiVars(buf.data(), static_cast<int>(buf.size()), recs.data(), 0), -1);
}

}  // namespace
