// A recording's download is done only when every file its index names is
// whole in the folder. The service double serves the "sub" recording as a
// CDN does and answers some of its files badly, or the index names a file
// no folder may hold: the downloader then ends with its failure status,
// once, the log naming the file; a file the server fails is asked for a
// bounded number of times, spaced out; nothing is made for a name refused;
// and the list of what is missing stays for the next download, which ends
// done once the server gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/download/download_info_list.h"
#include "playback/download/record_download_imp.h"
#include "playback/entry/entry_functions.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/short_patience.h"
#include "tests/support/short_retry_pace.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Twenty-one folder levels, then a file name longer than a file system takes.
std::string TooLongName()
{
    std::string name;
    for (int level = 0; level < 21; ++level) {
        name += "d" + std::to_string(level) + "/";
    }
    return name + std::string(256, 'n') + ".swf";
}

// An answer list of one answer for ever, as a member of "pages".
std::string Always(const std::string& file, const std::string& answer)
{
    return JsonQuoted("rec/" + file) + ": [" + answer + "]";
}

bool IsAPortalsPage(const fs::directory_entry& entry)
{
    return entry.is_regular_file() && ReadWholeFile(entry.path()).rfind("<!DOCTYPE html", 0) == 0;
}

class WholeDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override { Prepare(); }
    // The recording served afresh, an empty download folder, nothing asked.
    void Prepare()
    {
        for (const std::string& folder : {served / "www", saved / "dl"}) {
            fs::remove_all(folder);
        }
        CopyServedRecording(served / "www/rec");
        fs::create_directories(saved / "dl");
        asked.clear();
        log.Clear();
    }
    void EditIndex(const std::string& from, const std::string& to)
    {
        std::string index = ReadWholeFile(served / "www/rec/record.xml");
        const size_t at = index.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        WriteWholeFile(served / "www/rec/record.xml", index.replace(at, from.size(), to));
    }
    // The double serves the recording with these answers (members of
    // "pages") and the chat history with `history`.
    void Serve(const std::string& pages, const std::string& history = "{\"status\": 404}")
    {
        service = std::make_unique<ServiceDouble>(
            "127.0.0.1", "{\"files\": " + JsonQuoted(served / "www") + ", \"ranges\": true, \"pages\": {" + pages +
                             "}, \"http\": {\"/chat/history\": [" + history + "]}}");
        ASSERT_TRUE(service->Running());
    }
    // One download to its end. With a client API address, as applications
    // give it, the recording's chat file is fetched, and the chat history
    // stands in for it.
    int Download()
    {
        const std::string clientApi = service->AlbAddress() + "chat/history";
        IDownloadService* downloader = CreateDownloadService(3, 7, "", "", clientApi);
        EXPECT_NE(downloader, nullptr);
        if (!downloader) {
            return -1;
        }
        sink.statuses.clear();
        const std::string url = service->AlbAddress() + "rec/record.xml";
        EXPECT_EQ(downloader->Downlod(url.c_str(), Saved("record.xml").c_str(), "c1", &sink), 0);
        EXPECT_TRUE(PumpMainUntil([&] { return sink.End() != -1; }));
        // The end is said once: the folder download is over, and reports none.
        const std::string probe = saved / "probe";
        EXPECT_EQ(DownloadFlv("", probe + "/r.xml", probe, FALSE, nullptr, 1, ""), 0);
        DestroyDownloadFlv();
        EXPECT_EQ(sink.Ends(), 1u);
        EXPECT_EQ(DestroyDownloadService(downloader), 0);
        // Gone, the folder download has written what is left to fetch.
        FlushMainThreadDeletes();
        TakeRequests();
        return sink.End();
    }
    // The double's requests so far, by path, with when they came.
    void TakeRequests()
    {
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            if (event.kind == "page" || event.kind == "http") {
                asked[event.kind == "http" ? "chat history" : event.text].push_back(event.when);
            }
        }
    }
    size_t Asked(const std::string& path) const
    {
        const auto found = asked.find(path);
        return found == asked.end() ? 0 : found->second.size();
    }
    size_t AskedNaming(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& entry : asked) {
            count += entry.first.find(text) != std::string::npos ? entry.second.size() : 0;
        }
        return count;
    }
    std::string Saved(const std::string& name) const { return saved / ("dl/" + name); }
    std::list<std::string> Listed() const
    {
        std::list<std::string> left;
        EXPECT_TRUE(DecodeDownloadInfoList(ReadWholeFile(Saved(".downloadinfo.lst")), left));
        return left;
    }
    void ExpectEveryFileWhole() const
    {
        ExpectEveryFileAsServed(served / "www/rec", saved / "dl");
        ExpectNothingLeftToResume(saved / "dl");
    }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder saved;
    std::unique_ptr<ServiceDouble> service;
    EndingSink sink;
    LogCapture log;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> asked;
    DownloadTestEnvironment environment{0.05};
};

TEST_F(WholeDownloadTest, AFileThatCannotBeHadFailsTheDownloadNamingIt)
{
    struct Case
    {
        const char* what;
        // The index's text for the file, and what it says instead.
        std::string indexFrom;
        std::string indexTo;
        std::string pages;
        // The name the log gives, and the requests of paths with `asked`
        // in them: as many as a file that keeps failing is tried, or none
        // for a name refused.
        std::string lost;
        std::string asked;
        size_t requests;
        int status;
    };
    const std::string tooLong = TooLongName();
    const std::string kServerError = "{\"status\": 503}";
    const Case cases[] = {
        {"a page answered 503", "", "", Always("p2.png", kServerError), "p2.png", "p2.png", CRetryPace::kTries,
         IDownloadSink::DS_FAILED},
        {"the annotations answered 503", "", "", Always("anno.xml", kServerError), "anno.xml", "anno.xml",
         CRetryPace::kTries,
         IDownloadSink::DS_FAILED},
        {"a page answered empty", "", "", Always("p1.swf", "{\"body\": \"\"}"), "p1.swf", "p1.swf", CRetryPace::kTries,
         IDownloadSink::DS_FAILED},
        {"a media part answered 503", "", "", Always("sub.flv", kServerError), "sub.flv", "sub.flv", CRetryPace::kTries,
         IDownloadSink::DS_FAILED},
        // A Wi-Fi portal's page in place of the file is no file.
        {"a media part answered with a portal's page", "", "", Always("sub.flv", kPortalAnswer), "sub.flv", "sub.flv",
         CRetryPace::kTries, IDownloadSink::DS_FAILED},
        {"a picture page answered with a portal's page", "", "", Always("p2.png", kPortalAnswer), "p2.png", "p2.png",
         CRetryPace::kTries, IDownloadSink::DS_FAILED},
        {"a page answered with a portal's page", "", "", Always("p1.swf", kPortalAnswer), "p1.swf", "p1.swf",
         CRetryPace::kTries, IDownloadSink::DS_FAILED},
        {"the annotations answered with a portal's page", "", "", Always("anno.xml", kPortalAnswer), "anno.xml",
         "anno.xml", CRetryPace::kTries, IDownloadSink::DS_FAILED},
        {"a page named with ..", "content=\"p1.swf\"", "content=\"../p1.swf\"", "", "../p1.swf", "p1.swf", 0,
         IDownloadSink::DS_FAILED},
        {"a page name too long for a file", "content=\"p1.swf\"", "content=\"" + tooLong + "\"", "", tooLong, "nnnn", 0,
         IDownloadSink::DS_FAILED},
        // Longer than an entry of the list holds: listed all the same.
        {"a page name of 40,000 bytes", "content=\"p1.swf\"", "content=\"" + std::string(40000, 'n') + "\"", "",
         std::string(40000, 'n'), "nnnn", 0, IDownloadSink::DS_FAILED},
        {"a media part named with ..", "flv=\"main.flv\"", "flv=\"../main.flv\"", "", "../main.flv", "main.flv", 0,
         IDownloadSink::DS_FAILED},
        {"annotations named with ..", "annofile=\"anno.xml\"", "annofile=\"../anno.xml\"", "", "../anno.xml",
         "anno.xml", 0, IDownloadSink::DS_FAILED},
        // A folder stands where the file goes: a fault of the folder's, said
        // as a write failure and not asked for at all.
        {"a page the folder cannot keep", "", "", "", "p1.swf", "p1.swf", 0, IDownloadSink::DS_WRITE_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        if (!c.indexFrom.empty()) {
            EditIndex(c.indexFrom, c.indexTo);
        }
        if (c.status == IDownloadSink::DS_WRITE_FAILED) {
            fs::create_directories(Saved(c.lost));
        }
        Serve(c.pages);

        EXPECT_EQ(Download(), c.status);
        const std::string logged = c.lost.substr(0, 60);
        EXPECT_EQ(log.Count("the download lacks " + logged), 1u) << logged;
        EXPECT_EQ(AskedNaming(c.asked), c.requests);
        if (c.requests > 0) {
            ExpectPacedOut(asked.at("rec/" + c.lost));
        }
        // Kept for the next download: the list (a name refused cut to what
        // an entry holds), and the index under the name that says the
        // download is not over.
        const std::list<std::string> left = Listed();
        EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const std::string& name) {
            return c.lost.compare(0, name.size(), name) == 0;
        }));
        EXPECT_TRUE(fs::exists(Saved(".downloading.record.xml.xml")));
        EXPECT_FALSE(fs::exists(Saved("record.xml.xml")));
        EXPECT_FALSE(fs::exists(Saved("record.xml")));
        // No empty file or page stands for one, and nothing is made for a
        // name refused.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(saved / "dl")) {
            EXPECT_FALSE(entry.is_regular_file() && entry.file_size() == 0) << entry.path();
            EXPECT_FALSE(IsAPortalsPage(entry)) << entry.path();
        }
        EXPECT_FALSE(fs::exists(Saved("d0")));
        EXPECT_FALSE(fs::exists(saved / "p1.swf"));
        EXPECT_FALSE(fs::exists(saved / "main.flv"));
    }
}

// Its chat file failing, a recording's chat comes from the chat history:
// the download is done with it, and fails without it.
TEST_F(WholeDownloadTest, TheChatHistoryStandsInForAChatFileTheServerFails)
{
    // A line 2 s into the session (2024-03-01 10:00:00 UTC).
    const std::string history = "<chatHistoryResponse><chatlist><chat time=\"1709287202\" sender=\"Ann\" "
                                "senderId=\"42\">from the history</chat></chatlist></chatHistoryResponse>";
    struct Case
    {
        std::string history;
        int status;
        // The history's requests: a server error is asked again as a file is.
        size_t historyAsks;
    };
    const Case cases[] = {
        {"{\"body\": " + JsonQuoted(history) + "}", IDownloadSink::DS_FINISHED, 1},
        {"{\"status\": 503}", IDownloadSink::DS_FAILED, 1 + CRetryPace::kTries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.history);
        Prepare();
        Serve(Always("chat.xml", "{\"status\": 503}"), c.history);

        EXPECT_EQ(Download(), c.status);
        EXPECT_EQ(Asked("rec/chat.xml"), static_cast<size_t>(CRetryPace::kTries));
        EXPECT_EQ(Asked("chat history"), c.historyAsks);
        if (c.status == IDownloadSink::DS_FINISHED) {
            EXPECT_NE(ReadWholeFile(Saved("chat.xml")).find("from the history"), std::string::npos);
            EXPECT_FALSE(fs::exists(Saved(".downloadinfo.lst")));
        } else {
            EXPECT_EQ(log.Count("the download lacks chat.xml"), 1u);
            const std::list<std::string> left = Listed();
            EXPECT_NE(std::find(left.begin(), left.end(), "chat.xml"), left.end());
        }
    }
}

// Files that fail for a while (a server error, a lost connection) are
// asked for again and the download is done, every file whole, its
// bookkeeping gone; a lost connection is waited out longer than a server
// error is.
TEST_F(WholeDownloadTest, AFileThatFailsForAWhileIsAskedAgainAndTheDownloadIsDone)
{
    Serve(FailingFirst("rec/p2.png", 2, kServerErrorAnswer) + ", " +
          FailingFirst("rec/anno.xml", CRetryPace::kTries + 1) + ", " +
          FailingFirst("rec/sub.flv", 3, kServerErrorAnswer));
    EXPECT_EQ(Download(), IDownloadSink::DS_FINISHED);
    ExpectEveryFileWhole();
    EXPECT_EQ(Asked("rec/p2.png"), 3u);
    EXPECT_EQ(Asked("rec/anno.xml"), CRetryPace::kTries + 2u);
    EXPECT_EQ(Asked("rec/sub.flv"), 4u);
    ExpectPacedOut(asked.at("rec/sub.flv"));
    ExpectPacedOut(asked.at("rec/anno.xml"));
}

// A portal's page in place of the index and a part, while a network keeps
// answering so: the index is asked again at the pace and comes, the part
// is given up, the download ends failed naming it, nothing of the page
// kept; the next download, the network back, is done with every file whole.
TEST_F(WholeDownloadTest, APortalsPageInPlaceOfAFileIsNeverKeptAndTheNextDownloadIsDone)
{
    Serve(FailingFirst("rec/record.xml", CRetryPace::kTries - 1, kPortalAnswer) + ", " +
          FailingFirst("rec/sub.flv", CRetryPace::kTries, kPortalAnswer));
    EXPECT_EQ(Download(), IDownloadSink::DS_FAILED);
    EXPECT_EQ(Asked("rec/record.xml"), static_cast<size_t>(CRetryPace::kTries));
    EXPECT_EQ(Asked("rec/sub.flv"), static_cast<size_t>(CRetryPace::kTries));
    EXPECT_EQ(log.Count("the download lacks sub.flv"), 1u);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(saved / "dl")) {
        EXPECT_FALSE(IsAPortalsPage(entry)) << entry.path();
    }

    asked.clear();
    EXPECT_EQ(Download(), IDownloadSink::DS_FINISHED);
    ExpectEveryFileWhole();
    EXPECT_EQ(Asked("rec/sub.flv"), 1u);
}

// A file whose server stalls mid-body for good, cuts the body short of its
// length every time, or drops every connection is given up once it brought
// no byte for the patience bound: the download ends with 3, naming it. A
// stall that clears costs a try, and the download is done, whole.
TEST_F(WholeDownloadTest, AFileThatStallsOrIsCutShortOrUnreachableEndsTheDownloadWithinThePatience)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::string answers;
        int status;
    };
    const std::string kStallForGood = R"({"served": true, "ignore_range": true, "cut": 100, "linger": "/never"})";
    const Case cases[] = {
        {"a part that stalls mid-body for good", "sub.flv", kStallForGood, IDownloadSink::DS_FAILED},
        {"a page cut short of its length", "p2.png", R"({"served": true, "ignore_range": true, "short": 1000})",
         IDownloadSink::DS_FAILED},
        {"a part whose host drops every connection", "sub.flv", R"({"drop": true})", IDownloadSink::DS_FAILED},
        {"a part whose stall clears", "sub.flv", kStallForGood + R"(, {"served": true})", IDownloadSink::DS_FINISHED},
    };
    ShortPatience patience;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        Serve(JsonQuoted("rec/" + c.file) + ": [" + c.answers + "]");
        EXPECT_EQ(Download(), c.status);
        EXPECT_GE(Asked("rec/" + c.file), 1u);
        if (c.status == IDownloadSink::DS_FINISHED) {
            ExpectEveryFileWhole();
        } else {
            EXPECT_EQ(log.Count("the download lacks " + c.file), 1u);
        }
    }
}

// A download that failed keeps what is missing listed: the next one asks
// for that alone and, the server giving it now, is done.
TEST_F(WholeDownloadTest, AFailedDownloadResumesAndIsDoneOnceTheFileComes)
{
    Serve(FailingFirst("rec/p2.png", CRetryPace::kTries, kServerErrorAnswer));
    ASSERT_EQ(Download(), IDownloadSink::DS_FAILED);
    const std::list<std::string> left = Listed();
    EXPECT_NE(std::find(left.begin(), left.end(), "p2.png"), left.end());
    // The media may still have been on their way when the page was given up.
    for (const std::string& name : left) {
        EXPECT_TRUE(name == "p2.png" || name == "main.flv" || name == "sub.flv") << name;
    }
    EXPECT_EQ(Asked("rec/p2.png"), static_cast<size_t>(CRetryPace::kTries));

    asked.clear();
    EXPECT_EQ(Download(), IDownloadSink::DS_FINISHED);
    ExpectEveryFileWhole();
    EXPECT_EQ(Asked("rec/p2.png"), 1u);
    EXPECT_EQ(Asked("rec/record.xml") + Asked("rec/anno.xml") + Asked("rec/chat.xml") + Asked("rec/p1.swf"), 0u);
}

// Two files of the recording never write one file in the folder: a name
// given twice (a page named as a media part) is fetched once, and a name
// another file of the recording
// stands in the way of (a page "hls" beside a page "hls/p2.png", in either
// order, a page under a media part's name or under the download's own
// list) fails the download with 3 naming it, and is not asked for.
TEST_F(WholeDownloadTest, TwoFilesOfTheRecordingNeverShareANameInTheFolder)
{
    struct Case
    {
        const char* what;
        // The names the index gives its two pages.
        std::string first;
        std::string second;
        int status;
        // The name the download lacks; empty when it is done.
        std::string lost;
    };
    const Case cases[] = {
        {"a page where pages need a folder", "hls", "hls/p2.png", IDownloadSink::DS_FAILED, "hls/p2.png"},
        {"a page where a page needs a folder", "hls/p1.swf", "hls", IDownloadSink::DS_FAILED, "hls"},
        {"a page under a media part's name", "main.flv/p1.swf", "p2.png", IDownloadSink::DS_FAILED,
         "main.flv/p1.swf"},
        {"a page under the download's list", "p1.swf", ".downloadinfo.lst", IDownloadSink::DS_FAILED,
         ".downloadinfo.lst"},
        // One file, the media part's: fetched once.
        {"a page named as a media part", "main.flv", "p2.png", IDownloadSink::DS_FINISHED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        EditIndex("content=\"p1.swf\"", "content=\"" + c.first + "\"");
        EditIndex("content=\"p2.png\"", "content=\"" + c.second + "\"");
        // A name the served recording lacks is answered with a page of its own.
        const auto invented = [&](const std::string& name) {
            return !fs::is_regular_file(served / ("www/rec/" + name));
        };
        const auto page = [&](const std::string& name) {
            return invented(name) ? "page " + name : ReadWholeFile(served / ("www/rec/" + name));
        };
        std::string pages;
        for (const std::string& name : {c.first, c.second}) {
            if (invented(name)) {
                pages += (pages.empty() ? "" : ", ") + Always(name, "{\"body\": " + JsonQuoted(page(name)) + "}");
            }
        }
        Serve(pages);

        EXPECT_EQ(Download(), c.status);
        if (c.lost.empty()) {
            EXPECT_EQ(Asked("rec/" + c.first), 1u);
            EXPECT_EQ(ReadWholeFile(Saved(c.first)), page(c.first));
            continue;
        }
        EXPECT_EQ(log.Count("the download lacks " + c.lost + ": another file of the recording stands in the way"),
                  1u);
        EXPECT_EQ(Asked("rec/" + c.lost), 0u);
        const std::list<std::string> left = Listed();
        EXPECT_NE(std::find(left.begin(), left.end(), c.lost), left.end());
        // The other file is its own, if it came before the download ended.
        const std::string kept = LocalNameOf(c.lost == c.first ? c.second : c.first);
        if (fs::is_regular_file(Saved(kept))) {
            EXPECT_EQ(ReadWholeFile(Saved(kept)), page(c.lost == c.first ? c.second : c.first)) << kept;
        }
    }
}

// A folder an earlier version left half way, its index kept as
// "record.xml.xml": the next download goes on from it, asks for what the
// list names alone, and is done.
TEST_F(WholeDownloadTest, ADownloadAnEarlierVersionLeftGoesOn)
{
    for (const char* name : kServedFiles) {
        if (std::string(name) != "p2.png") {
            fs::copy_file(served / ("www/rec/" + std::string(name)), Saved(name));
        }
    }
    fs::rename(Saved("record.xml"), Saved("record.xml.xml"));
    WriteWholeFile(Saved(".downloadinfo.lst"), EncodeDownloadInfoList({"p2.png"}));
    Serve("");
    EXPECT_EQ(Download(), IDownloadSink::DS_FINISHED);
    ExpectEveryFileWhole();
    EXPECT_EQ(Asked("rec/p2.png"), 1u);
    EXPECT_EQ(Asked("rec/record.xml"), 0u);
}

// A list of what is left that was cut short says nothing of the names
// after the cut: the download starts again from the index and is done,
// every file whole.
TEST_F(WholeDownloadTest, ADamagedListStartsTheDownloadAfresh)
{
    const std::string list = EncodeDownloadInfoList({"main.flv", "sub.flv", "anno.xml", "chat.xml", "p1.swf"});
    for (const std::string& damaged : {list.substr(0, 13), std::string()}) {
        SCOPED_TRACE(damaged.size());
        Prepare();
        fs::copy_file(served / "www/rec/record.xml", Saved("record.xml.xml"));
        WriteWholeFile(Saved(".downloadinfo.lst"), damaged);
        Serve("");
        EXPECT_EQ(Download(), IDownloadSink::DS_FINISHED);
        ExpectEveryFileWhole();
    }
}

}  // namespace
