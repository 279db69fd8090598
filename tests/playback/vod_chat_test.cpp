// The chat-history fetch against the service double: paging, the time
// window, grouping into the chat file, and the ways a fetch ends.
#include "playback/index/vod_chat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/xml.h"
#include "tests/playback/record_index_fixture.h"
#include "tests/support/short_retry_pace.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;
using MorvexLibrary::TiXmlNode;

// 22:13:20 UTC on 14 November 2023, the same moment as the start in kIndexTimes. The offsets
// passed to Chat count from here, so the window the tests fetch runs from 0 to 50.
const time_t kSessionStart = 1700000000;
const char kPath[] = "/chat/history";

// The session's bounds as the recorder writes them into the index:
// kSessionStart and 50 s later.
const char kIndexTimes[] = "starttime=\"2023-11-14 22:13:20\" endtime=\"2023-11-14 22:14:10\"";

// One message as the service sends it. The sender is a whole attribute with its trailing space, so
// passing "" leaves the attribute out rather than empty. The text goes in unescaped and must
// already be fit for XML.
std::string Chat(time_t offset, const std::string& text, const char* sender = "sender=\"Ann\" ")
{
    return "<chat time=\"" + std::to_string(kSessionStart + offset) + "\" " + sender + "senderId=\"42\">" + text +
           "</chat>";
}

// The first argument is the attribute's full text with a leading space, or "" for a chatlist that
// has no such attribute.
std::string Page(const std::string& more, const std::string& chats)
{
    return "<chatHistoryResponse><chatlist" + more + ">" + chats + "</chatlist></chatHistoryResponse>";
}

// JSON text of one answer.
std::string Answer(const std::string& body, int status = 200)
{
    std::string quoted;
    for (char c : body) {
        // Quotes and backslashes alone are escaped, so a body must not hold line breaks or other
        // control characters, which JSON strings forbid.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return "{\"status\": " + std::to_string(status) + ", \"body\": \"" + quoted + "\"}";
}

class ChatSink : public IVodChatGetSink
{
public:
    // Keeps each call, so a fetch that reported its end twice would fail the comparisons with a
    // list of one file.
    void OnChatGetEnd(const std::string& strChatFile) override { files.push_back(strChatFile); }
    std::vector<std::string> files;
};

// Every fetch runs in a zone east and west of UTC as well as in UTC: the
// messages' times and the index's bounds must meet on one time base.
class VodChatTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const char* zone = getenv("TZ");
        // An unset TZ is told apart from an empty one, since restoring the first as the second
        // would change the zone. The value is copied before setenv, which may invalidate the
        // pointer getenv gave.
        m_hadZone = zone != nullptr;
        m_zone = zone ? zone : "";
        setenv("TZ", GetParam(), 1);
        tzset();
        // Parsed only once the zone is in force, so that any conversion of the index's
        // local-looking times happens in the zone under test.
        ASSERT_EQ(RV_OK, m_index.Parse(IndexText(Header(kIndexTimes), "")));
    }
    void TearDown() override
    {
        if (m_hadZone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // Runs one fetch against the answers; returns the POST bodies.
    std::vector<std::string> Fetch(const std::vector<std::string>& answers)
    {
        std::string list;
        for (const std::string& answer : answers) {
            list += (list.empty() ? "" : ", ") + answer;
        }
        // The answers are served in order for the one path. A request beyond the end of the list
        // gets the last answer again, which the case that stays busy relies on.
        ServiceDouble service("127.0.0.1", std::string("{\"http\": {\"") + kPath + "\": [" + list + "]}}");
        EXPECT_TRUE(service.Running());
        CSmartPointer<CVodChat> chat(new CVodChat);
        const std::string url = "http://127.0.0.1:" + std::to_string(service.HttpPort()) + kPath;
        // As the sources do: the bounds straight from the index reader.
        CXmlReader& index = *m_index.reader.Get();
        EXPECT_EQ(RV_OK, chat->Init(url, "c&1", 7, 9, File(), static_cast<time_t>(index.GetStartTime()),
                                    static_cast<time_t>(index.GetEndTime()), &sink));
        // A path left in the sink by an earlier fetch would end this wait at once, so a test that
        // fetches repeatedly clears the list first.
        EXPECT_TRUE(PumpMainUntil([&] { return !sink.files.empty(); }));
        std::vector<std::string> posts;
        // Drains the service's events until an empty one says none is left; those of other kinds
        // are passed over.
        for (ServiceDouble::Event event = service.Next(100); !event.event.empty(); event = service.Next(100)) {
            if (event.kind == "http") {
                posts.push_back(event.text);
            }
        }
        return posts;
    }
    std::string File() const { return folder / "chat.xml"; }

    // Each chat group of the file: its time stamp and its messages.
    std::vector<std::pair<std::string, std::vector<std::string>>> Groups() const
    {
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        TiXmlDocument doc;
        if (!doc.LoadFile(File())) {
            // A file that was not written counts as no groups, which the cases expecting none
            // depend on.
            return groups;
        }
        const TiXmlElement* module = doc.RootElement();
        EXPECT_STREQ("chat", module->Attribute("name"));
        for (const TiXmlElement* chat = module->FirstChildElement("chat"); chat;
             chat = chat->NextSiblingElement("chat")) {
            groups.emplace_back(chat->Attribute("timestamp"), std::vector<std::string>());
            for (const TiXmlElement* ems = chat->FirstChildElement("ems"); ems; ems = ems->NextSiblingElement("ems")) {
                EXPECT_STREQ("chat", ems->Attribute("type"));
                EXPECT_STREQ("1", ems->Attribute("group"));
                EXPECT_STREQ("Ann", ems->Attribute("sender"));
                EXPECT_STREQ("42", ems->Attribute("senderId"));
                std::string text;
                // A CDATA section cannot contain "]]>", so such a message may be stored as several
                // text nodes; joining them gives back what was sent.
                for (const TiXmlNode* piece = ems->FirstChild(); piece; piece = piece->NextSibling()) {
                    if (piece->ToText()) {
                        text += piece->Value();
                    }
                }
                groups.back().second.push_back(text);
            }
        }
        return groups;
    }

    TempFolder folder;
    ChatSink sink;
    ShortRetryPace pace;

private:
    bool m_hadZone = false;
    std::string m_zone;
    RecordIndexFixture m_index;
};

TEST_P(VodChatTest, PagesAreFetchedUntilTheServiceHasNoMoreAndGroupedBySecond)
{
    const std::string first = Page(" more=\"true\"", Chat(-5, "early") + Chat(10, "a") + Chat(10, "b") +
                                                       Chat(10, "c") + Chat(12, "d") + Chat(13, "e"));
    // Offset 14 is dropped for its missing sender and 100 for lying past the end at 50. Offset 16
    // lies inside the window but follows the late one, which ends the reading.
    const std::string second =
        Page(" more=\"false\"", Chat(14, "nobody", "") + Chat(15, "x]]>y") + Chat(100, "late") + Chat(16, "never"));
    const std::vector<std::string> posts = Fetch({Answer(first), Answer(second)});

    ASSERT_EQ(2u, posts.size());
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><chatHistory live=\"false\" "
                             "confid=\"c&amp;1\" userid=\"7\" siteid=\"9\" page=\"%\"/>";
    // The percent sign marks where the page number goes; pages count from 1.
    const size_t mark = body.find('%');
    for (size_t i = 0; i < posts.size(); ++i) {
        const std::string page = body.substr(0, mark) + std::to_string(i + 1) + body.substr(mark + 1);
        EXPECT_EQ(std::string("POST ") + kPath + "\n" + page, posts[i]);
    }
    ASSERT_EQ(std::vector<std::string>{File()}, sink.files);
    using Group = std::pair<std::string, std::vector<std::string>>;
    // Offset 12 joins the group stamped 10, while 13 opens another. Offset 15 stands alone
    // although it is as near to 13 as 12 is to 10: it came on the next page, so nearness in time
    // does not decide alone.
    const std::vector<Group> expected = {
        {"10", {"a", "b", "c", "d"}},
        {"13", {"e"}},
        {"15", {"x]]>y"}},
    };
    EXPECT_EQ(expected, Groups());
}

TEST_P(VodChatTest, EveryEndTellsTheSinkAndSavesWhatWasKept)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> answers;
        // Requests expected in all, repeats of a busy page included.
        size_t posts;
        size_t groups;
    };
    const std::vector<Case> cases = {
        {"no more attribute, nothing in the window", {Answer(Page("", Chat(-1, "early")))}, 1, 0},
        {"not a chat history", {Answer("<html><body/></html>")}, 1, 0},
        {"failed second page", {Answer(Page(" more=\"TRUE\"", Chat(1, "kept"))), Answer("gone", 404)}, 2, 1},
        {"second page busy for a while",
         {Answer(Page(" more=\"true\"", Chat(1, "kept"))), Answer("busy", 503),
          Answer(Page(" more=\"false\"", Chat(3, "then")))},
         3,
         2},
        {"second page busy for good",
         {Answer(Page(" more=\"true\"", Chat(1, "kept"))), Answer("busy", 503)},
         2 + CRetryPace::kTries,
         1},
        {"more for ever, nothing in it",
         {Answer(Page(" more=\"true\"", Chat(1, "kept"))), Answer(Page(" more=\"true\"", ""))},
         2,
         1},
    };
    for (const Case& c : cases) {
        sink.files.clear();
        remove(File().c_str());
        EXPECT_EQ(c.posts, Fetch(c.answers).size()) << c.name;
        EXPECT_EQ(std::vector<std::string>{File()}, sink.files) << c.name;
        EXPECT_EQ(c.groups, Groups().size()) << c.name;
        EXPECT_EQ(c.groups != 0, std::filesystem::exists(File())) << c.name;
    }
}

// POSIX zone texts, so that no zone database is needed: UTC, Shanghai
// (8 h east), New York (5 h west, with its summer time rule).
const char* const kZones[] = {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0"};

std::string ZoneName(const ::testing::TestParamInfo<const char*>& info)
{
    static const char* const kNames[] = {"Utc", "Shanghai", "NewYork"};
    return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Zones, VodChatTest, ::testing::ValuesIn(kZones), ZoneName);

}  // namespace
