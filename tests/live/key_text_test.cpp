// The sensitive-word filter over a real download of its word list: the
// matching rules on a table of lists and texts, the list's line forms, a
// list sent without a length, and a failed download asked for again.
#include "live/key_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/temp_folder.h"

using SensiviteTextFilter::CKeyText;

namespace {

// A filter living on its own task thread, as it lives on its caller's.
class FilterRun
{
public:
    explicit FilterRun(const std::string& url)
    {
        m_thread.Run([&] { m_filter.reset(new CKeyText(url)); });
    }
    ~FilterRun()
    {
        m_thread.Run([this] { m_filter.reset(); });
    }

    std::string Filter(const std::string& in, std::string out = "untouched")
    {
        m_thread.Run([&] { m_filter->Filter(in, out); });
        return out;
    }
    // Until the list is in: `probe` comes back masked.
    bool WaitLoaded(const std::string& probe)
    {
        return WaitFor([&] { return Filter(probe) != probe; });
    }

private:
    TaskThread m_thread;
    std::unique_ptr<CKeyText> m_filter;
};

struct MaskCase
{
    std::string list;
    std::string in;
    std::string out;
};

// Served once for the whole table.
class KeyTextListTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_nginx = new NginxPeer(*s_folder);
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        delete s_folder;
    }
    static std::string Serve(const std::string& name, const std::string& list)
    {
        WriteWholeFile(*s_folder / ("www/" + name), list);
        return s_nginx->Url("/" + name);
    }

    static TempFolder* s_folder;
    static NginxPeer* s_nginx;
};

TempFolder* KeyTextListTest::s_folder = nullptr;
NginxPeer* KeyTextListTest::s_nginx = nullptr;

TEST_F(KeyTextListTest, MasksListedWordsThroughSeparatorsOnly)
{
    ASSERT_TRUE(s_nginx->Running());
    const std::string longRun = "b" + std::string(300, ' ') + "ad";
    const std::vector<MaskCase> cases = {
        {"bad", "this is BAD", "this is ***"},
        {"bad", "b a d", "* * *"},
        {"bad", "b.a.d", "b.a.d"},  // a full stop is not a separator
        {"bad", "ba", "ba"},
        {"bad", "\xEF\xBC\xA2\xEF\xBC\xA1\xEF\xBC\xA4", "\xEF\xBC\xA2\xEF\xBC\xA1\xEF\xBC\xA4"},  // fullwidth BAD
        {"bad", "b\xEF\xBC\x81" "a\xE3\x80\x80" "d", "*\xEF\xBC\x81*\xE3\x80\x80*"},  // fullwidth ! and U+3000
        {"bad", longRun, longRun},  // separators beyond a candidate's room end it
        {"ab\nabc", "abx", "**x"},
        {"ab\nabc", "abc", "***"},
        {"ab\nabc", "ab", "**"},
        {"ab\nabcd", "abcx", "**cx"},  // resumes right after the shorter word
        {"abd\nbc", "abc", "abc"},     // a failed candidate is not searched from its second letter
        {"x", "xX x", "** *"},
        {"\xEB\x82\x98\xEC\x81\x9C", "\xEC\x9D\xB4 \xEB\x82\x98 \xEC\x81\x9C!", "\xEC\x9D\xB4 * *!"},  // Hangul
    };
    int listNumber = 0;
    std::string servedList;
    std::unique_ptr<FilterRun> run;
    for (const MaskCase& c : cases) {
        if (c.list != servedList) {
            servedList = c.list;
            run.reset();
            run.reset(new FilterRun(Serve("list" + std::to_string(++listNumber) + ".txt", c.list)));
            const std::string probe = c.list.substr(0, c.list.find('\n'));
            ASSERT_TRUE(run->WaitLoaded(probe)) << c.list;
        }
        EXPECT_EQ(c.out, run->Filter(c.in)) << "list " << c.list << ", text " << c.in;
    }
}

TEST_F(KeyTextListTest, ByteOrderMarkAndCrLfGiveTheSameWords)
{
    ASSERT_TRUE(s_nginx->Running());
    FilterRun run(Serve("crlf.txt", "\xEF\xBB\xBF" "bad\r\n\r\nugly\r\nno way"));
    ASSERT_TRUE(run.WaitLoaded("bad"));
    EXPECT_EQ("*** **** ** ***", run.Filter("bad ugly no way"));
    EXPECT_EQ("untouched", run.Filter(""));  // an empty text leaves the result alone
}

TEST(KeyTextTest, AFailedListIsAskedForAgainAndOneWithoutALengthLoads)
{
    // The second answer has no length: the list runs to the close. Its long
    // word makes a deep trie that must be freed without recursion.
    const std::string deep(100000, 'z');
    HttpScriptPeer peer({{{
        Answer("HTTP/1.1 500 Oops", "", ""),
        {PeerStep::Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbad\n"), PeerStep::Pause(200),
         PeerStep::Send(deep + "\nugly"), PeerStep::Close()},
    }}});
    ASSERT_TRUE(peer.Running());
    {
        FilterRun run(peer.Url("/words.txt"));
        EXPECT_NE("", peer.NextRequest());
        // Until a list is in, texts pass unchanged and each Filter asks for
        // the list again once the failed download is over.
        EXPECT_EQ("bad", run.Filter("bad"));
        ASSERT_TRUE(run.WaitLoaded("bad"));
        EXPECT_NE("", peer.NextRequest());
        EXPECT_EQ("*** ****", run.Filter("bad ugly"));
        // Longer than a candidate may grow: never matched.
        EXPECT_EQ(deep, run.Filter(deep));
    }
}

}  // namespace
