/*
 * Checks that a header name, whatever its letter case, resolves to one shared atom, for the
 * built-in names as well as for those added at run time. The tests go through Resolve, whose
 * create flag says whether an unknown name may be added, and then compare text pointers, since the
 * address is what identifies an atom. All of them use the process's single table, so a test that
 * depends on what the table already holds, or that fills it, runs in a process of its own.
 */
#include "http/http_atom_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "http/http_response_header_mgr.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"

namespace {

// The atom's get() is null when the name is unknown and create is FALSE, and also when the name is
// empty or the table has no room.
CHttpAtom Resolve(const std::string& name, BOOL create)
{
    return CHttpAtomList::Instance()->ResolveAtom(name, create);
}

TEST(HttpAtomList, WellKnownNamesResolveToTheirStaticAtoms)
{
    // The text column is the spelling the table keeps, which can differ from both the member and
    // the lookup, as "Etag" does. The X-Real-IP row also shows that blanks around a name are
    // ignored.
    struct {
        const CHttpAtom& atom;
        const char* lookup;
        const char* text;
    } const cases[] = {
        {CHttpAtomList::Content_Length, "content-LENGTH", "Content-Length"},
        {CHttpAtomList::ETag, "ETag", "Etag"},
        {CHttpAtomList::X_Forwarded_For, "X-Forwarded-For", "x-forwarded-for"},
        {CHttpAtomList::Sec_websocket_key, "Sec-WebSocket-Key", "sec-websocket-key"},
        {CHttpAtomList::websocketVersion, "websocketversion", "websocketVersion"},
        {CHttpAtomList::Content_MD5, "content-md5", "Content-MD5"},
        {CHttpAtomList::X_Real_IP, " x-real-ip ", "X-Real-IP"},
        {CHttpAtomList::M_Post, "m-post", "M-POST"},
        {CHttpAtomList::Get, "get", "GET"},
        {CHttpAtomList::sec_websocket_extensions, "SEC-WEBSOCKET-EXTENSIONS", "sec-websocket-extensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lookup);
        const CHttpAtom atom = Resolve(c.lookup, FALSE);
        // Compares addresses, so an equal text stored elsewhere would fail; the next check
        // compares the characters.
        EXPECT_EQ(c.atom.get(), atom.get());
        EXPECT_STREQ(c.text, atom.get());
    }
}

TEST(HttpAtomList, HoldsEightyTwoDistinctWellKnownNames)
{
    // A set of pointers orders by address, so two members sharing one text pointer would bring the
    // count below 82.
    std::set<const char*> texts;
#define COLLECT(member, text) texts.insert(CHttpAtomList::member.get());
    HTTP_ATOM_TABLE(COLLECT)
#undef COLLECT
    EXPECT_EQ(82u, texts.size());
    for (const char* text : texts) {
        // This too compares addresses: looking up an atom's own text must lead back to that atom,
        // not to a second copy.
        EXPECT_EQ(text, Resolve(text, FALSE).get()) << text;
    }
}

// Names added at run time stay for the process's life: the tests that add
// them to see what is known start in a fresh process.
TEST(HttpAtomList, AddsUnknownNamesOnlyWhenAsked)
{
    RunInFreshProcess({}, [] {
        EXPECT_EQ(nullptr, Resolve("X-Atom-Test-One", FALSE).get());
        const CHttpAtom added = Resolve("X-Atom-Test-One", TRUE);
        ASSERT_NE(nullptr, added.get());
        EXPECT_STREQ("X-Atom-Test-One", added.get());
        // The spelling that was added first stays; a later lookup in other letters returns it
        // unchanged.
        const CHttpAtom again = Resolve("x-atom-TEST-one", FALSE);
        EXPECT_EQ(added, again);
        EXPECT_STREQ("X-Atom-Test-One", again.get());
    });
}

TEST(HttpAtomList, EmptyNameGivesEmptyAtom)
{
    LogCapture log;
    // Even with create set, an empty name is refused, and the check that refuses it is logged.
    EXPECT_EQ(nullptr, Resolve("", TRUE).get());
    EXPECT_EQ(1u, log.Count("!strValue.empty()"));
}

// Every thread that meets a new name must get the one atom for it.
TEST(HttpAtomList, ConcurrentResolutionInternsEachNameOnce)
{
    constexpr int kThreads = 4;
    std::vector<std::vector<const char*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // All threads resolve the same 200 names. The outer vector has its full size beforehand
        // and each thread appends only to its own element, so seen needs no lock; t is captured by
        // value because the loop goes on changing it.
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 200; ++i) {
                seen[t].push_back(Resolve("X-Race-" + std::to_string(i), TRUE).get());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 1; t < kThreads; ++t) {
        // Compares the lists address by address: a name interned twice would differ between two
        // threads.
        EXPECT_EQ(seen[0], seen[t]);
    }
}

// Names a server makes up fill the table only so far; then its fields are
// dropped while every name already known keeps working. (The full table
// would drop the new names of every later test.)
TEST(HttpAtomList, NamesAddedAtRunTimeAreCapped)
{
    RunInFreshProcess({}, [] {
        const CHttpAtom early = Resolve("X-Early", TRUE);
        LogCapture log;
        CHttpResponseHeaderMgr head;
        EXPECT_TRUE(head.ParseLine("HTTP/1.1 200 OK\r\n"));
        size_t added = 0;
        // The bound only keeps the loop finite; it is meant to end at the first name that is
        // refused.
        for (; added < CHttpAtomList::kMaxAddedNameBytes; ++added) {
            const std::string name = "X-Made-Up-" + std::to_string(added);
            if (Resolve(name, TRUE).get() == nullptr) {
                break;
            }
        }
        // A made-up name has 10 characters and at least one digit, so 11 bytes, or 12 with its
        // terminator. Fewer than a twelfth of the byte limit can therefore fit.
        EXPECT_LT(added, CHttpAtomList::kMaxAddedNameBytes / 12);
        // A field whose name finds no room still parses as TRUE, so a full table does not make the
        // whole response fail.
        EXPECT_TRUE(head.ParseLine("X-One-More: 1\r\n"));
        EXPECT_TRUE(head.ParseLine("Host: kept\r\n"));
        std::string value;
        EXPECT_TRUE(head.GetHeader(CHttpAtomList::Host, value));
        EXPECT_EQ(nullptr, Resolve("X-One-More", FALSE).get());
        EXPECT_EQ(early.get(), Resolve("x-early", TRUE).get());
        // The loop and the header line both run into the full table, yet it is logged once, so a
        // server cannot flood the log with new names.
        EXPECT_EQ(1u, log.Count("name table full"));
    });
}

}  // namespace
