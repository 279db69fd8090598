/*
 * Checks that the plain records of a live session keep their fields through copying, assigning and
 * moving. Each Fields overload ties one record's members into a tuple of references, so a single
 * comparison covers them together. ExpectRoundTrip puts a filled record through the three
 * operations and compares each result with the original.
 */
#include "live/live_session_records.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace {

// Text that a lossy copy or an escaping step would change.
const std::string kOdd = "Grüße 日本 <a href=\"x&y\">'q'</a> ]]> \xF0\x9F\x98\x80";

// The tuple refers to the caller's record and copies nothing. A member left out of the tie is
// never compared, so one added to a record has to be added here too.
auto Fields(const CUserInfo& r)
{
    return std::tie(r.result, r.userid, r.username, r.userrole, r.userappdata, r.updatetime);
}
auto Fields(const CPageInfo& r)
{
    return std::tie(r.bPreload, r.strUrl, r.strName, r.dwDocType, r.dwWidth, r.dwHeight, r.dwTimestamp,
                    r.strSlideXml, r.dwStep, r.strLocalFile, r.strSlideXmlFile);
}
auto Fields(const BroadCastMsg& r)
{
    return std::tie(r.strMsg, r.llTime);
}
auto Fields(const CChat& r)
{
    return std::tie(r.sender_id, r.chat_id, r.sender_role, r.sender_name, r.text, r.rich_text, r.isGroup);
}
auto Fields(const CQa& r)
{
    return std::tie(r.strQid, r.strQuestion, r.strQOwner, r.strAid, r.strAnswer, r.strAOwner, r.dwQuestionTime,
                    r.dwAnswerTime, r.llQaOwnerId, r.bIsCancel);
}

// A filled record survives copy, copy assignment and move unchanged.
template <class Record>
void ExpectRoundTrip(const Record& filled)
{
    Record copy(filled);
    EXPECT_TRUE(Fields(copy) == Fields(filled));
    Record assigned;
    assigned = filled;
    EXPECT_TRUE(Fields(assigned) == Fields(filled));
    // Moving from the copy comes last, because its contents cannot be relied on afterwards.
    Record moved(std::move(copy));
    EXPECT_TRUE(Fields(moved) == Fields(filled));
}

}  // namespace

TEST(LiveSessionRecordsTest, RecordsStartEmptyAndKeepEveryFieldThroughCopiesAndMoves)
{
    const CPageInfo page;
    EXPECT_TRUE(Fields(page) == Fields(CPageInfo{FALSE, "", "", 0, 0, 0, 0, "", 0, "", ""}));

    // The id needs more than 32 bits and 0xFFFFFFFF fills a DWORD, so a copy that narrowed either
    // would compare unequal.
    ExpectRoundTrip(CUserInfo{10011, -5000000000LL, kOdd, 7, kOdd + "app", 0xFFFFFFFF});
    ExpectRoundTrip(CPageInfo{TRUE, "http://h/doc/12_3.swf?a=1&b=2", "12_3.swf", 4, 1024, 768, 0xFFFFFFFE, kOdd, 65534,
                              "/cache/12_3.swf", "/cache/12_3.xml"});
    ExpectRoundTrip(BroadCastMsg{kOdd, -1});
    ExpectRoundTrip(CChat{1LL << 40, 9, 3, kOdd, "plain", kOdd, true});
    ExpectRoundTrip(CQa{"q1", kOdd, "asker", "a1", kOdd + "!", "answerer", 11, 22, 1LL << 50, true});
}
