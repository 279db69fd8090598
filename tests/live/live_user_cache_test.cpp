/*
 * Checks a cache of user records that roster notices and server answers fill and that Lookup
 * reads, splitting the ids asked for into found and missing. The first two tests pass their own
 * tick to Lookup, so a record's age is set by arithmetic and not by waiting. The last one takes
 * the real tick, since its records come from a parsed answer.
 */
#include "live/live_user_cache.h"

#include <gtest/gtest.h>

#include "base/tick.h"

namespace {

// The result field keeps its default, which the cache takes as a known user.
CUserInfo User(LONGLONG id, const std::string& name, DWORD updatetime)
{
    CUserInfo info;
    info.userid = id;
    info.username = name;
    info.updatetime = updatetime;
    return info;
}

std::vector<LONGLONG> IdsOf(const std::vector<CUserInfo>& users)
{
    std::vector<LONGLONG> ids;
    for (const CUserInfo& user : users)
        ids.push_back(user.userid);
    return ids;
}

// In milliseconds, 1800000. A record of exactly this age is still served; one millisecond more
// makes it too old.
constexpr DWORD kHalfHour = 30 * 60 * 1000;

}  // namespace

TEST(LiveUserCacheTest, RosterNoticesStoreAndRemoveUsers)
{
    CLiveUserCache cache;
    cache.OnRoster(false, "0", User(1, "a", 1000));
    cache.OnRoster(false, "2", User(2, "b", 1000));
    cache.OnRoster(true, "1", User(3, "c", 1000));  // a history entry is always a user
    cache.OnRoster(false, "7", User(4, "d", 1000));
    CUserInfo unknown = User(5, "", 1000);
    // This result marks a user the server does not know, so the record is not kept although the
    // same kind of notice stored user 1.
    unknown.result = 10011;
    cache.OnRoster(false, "0", unknown);
    cache.OnRoster(false, "1", User(2, "b", 1000));

    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    const LONGLONG ids[] = {1, 2, 3, 4, 5};
    // The tick equals every updatetime, so an id can be missing only because of its notices, not
    // its age.
    cache.Lookup(ids, 5, 1000, found, missing);
    EXPECT_EQ(IdsOf(found), (std::vector<LONGLONG>{1, 3}));
    EXPECT_EQ(missing, (std::vector<LONGLONG>{2, 4, 5}));
}

TEST(LiveUserCacheTest, EntriesOlderThanHalfAnHourAreAskedForAgainAndDropped)
{
    CLiveUserCache cache;
    cache.OnRoster(false, "0", User(1, "old", 1000));
    cache.OnRoster(false, "0", User(2, "new", 5000));

    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    const LONGLONG ids[] = {1, 2};
    // At tick 1801001 user 1 is 1800001 old, just past the limit, while user 2 is 1796001 old and
    // still good.
    cache.Lookup(ids, 2, 1000 + kHalfHour + 1, found, missing);
    EXPECT_EQ(IdsOf(found), (std::vector<LONGLONG>{2}));
    EXPECT_EQ(missing, (std::vector<LONGLONG>{1}));

    // Every user when none is named; the one found out of date is gone.
    found.clear();
    missing.clear();
    cache.Lookup(nullptr, 0, 5000 + kHalfHour, found, missing);
    EXPECT_EQ(IdsOf(found), (std::vector<LONGLONG>{2}));
    EXPECT_TRUE(missing.empty());
    found.clear();
    cache.Lookup(nullptr, 0, 5000 + kHalfHour + 1, found, missing);
    EXPECT_TRUE(found.empty());
}

TEST(LiveUserCacheTest, AnAnswerReportsEveryUserAndKeepsTheKnownOnes)
{
    MorvexLibrary::TiXmlDocument doc;
    doc.Parse(R"(<ems type="user.app.info"><user globaluserid="9" username="n" userRole="2" userappinfo="x"/>)"
              R"(<user globaluserid="10"/></ems>)");
    CLiveUserCache cache;
    const std::vector<CUserInfo> users = cache.OnUserAppInfo(doc.FirstChildElement("ems"));
    // An assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(IdsOf(users), (std::vector<LONGLONG>{9, 10}));
    EXPECT_EQ(users[0].result, 0);
    EXPECT_EQ(users[0].userrole, 2u);
    EXPECT_EQ(users[1].result, 10011);

    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    const LONGLONG ids[] = {9, 10};
    cache.Lookup(ids, 2, get_tick_count(), found, missing);
    EXPECT_EQ(IdsOf(found), (std::vector<LONGLONG>{9}));
    EXPECT_EQ(missing, (std::vector<LONGLONG>{10}));
}
