#include "playback/sources/local/local_playback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "base/util_api.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"

namespace {

constexpr DWORD kNotWritten = 12345;

// The index text with one part replaced, written under another name.
std::string RewriteIndex(LocalRecordingFixture& f, const std::string& from, const std::string& to,
                         const std::string& name = "edited.xml")
{
    std::string index = ReadWholeFile(f.IndexPath());
    const size_t at = index.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) {
        index.replace(at, from.size(), to);
    }
    WriteWholeFile(f.folder / name, index);
    return f.folder / name;
}

std::string WithoutModule(LocalRecordingFixture& f, const std::string& name)
{
    const std::string index = ReadWholeFile(f.IndexPath());
    const size_t from = index.find("<module name=\"" + name + "\">");
    const size_t to = index.find("</module>", from);
    return RewriteIndex(f, index.substr(from, to + strlen("</module>") - from), "");
}

// ffprobe's packets of one stream kind: their sizes in file order.
std::vector<size_t> PacketSizes(const std::string& path, const std::string& kind)
{
    std::istringstream lines(Ffprobe({"-show_entries", "packet=codec_type,size", "-of", "csv=p=0", path}));
    std::vector<size_t> sizes;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, kind.size() + 1, kind + ",") == 0) {
            sizes.push_back(std::stoul(line.substr(kind.size() + 1)));
        }
    }
    return sizes;
}

std::vector<const CFlvData*> MediaUnits(const std::vector<CFlvData>& units)
{
    std::vector<const CFlvData*> media;
    for (const CFlvData& unit : units) {
        if (unit.m_TagType != TAG_TYPE_DATA) {
            media.push_back(&unit);
        }
    }
    return media;
}

// The next units up to and including the first media unit after n of them.
std::vector<CFlvData> NextMedia(CLocalPlayback& reader, size_t count)
{
    std::vector<CFlvData> media;
    CFlvData unit;
    while (media.size() < count && RV_SUCCEEDED(reader.GetNextDataPackage(unit))) {
        if (unit.m_TagType != TAG_TYPE_DATA) {
            media.push_back(unit);
        }
    }
    return media;
}

std::vector<std::pair<DWORD, DWORD>> SavedKeys(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    std::vector<std::pair<DWORD, DWORD>> keys;
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        DWORD time = 0;
        DWORD pos = 0;
        memcpy(&time, bytes.data() + at, 4);
        memcpy(&pos, bytes.data() + at + 4, 4);
        keys.emplace_back(time, pos);
    }
    return keys;
}

}  // namespace

TEST(LocalPlaybackTest, OpensTheRecordingAndRefusesBadOnes)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open());
    CLocalPlayback& r = *f.reader;
    EXPECT_EQ(6000u, r.GetTotalTimeStamp());
    EXPECT_EQ(10u, r.GetAudioType());
    EXPECT_EQ(7u, r.GetVideoType());
    EXPECT_EQ(1, r.GetAudioNum());
    EXPECT_EQ(1, r.GetVideoNum(0));
    EXPECT_EQ(160u, r.GetVideoWidth(0));
    EXPECT_EQ(120u, r.GetVideoHeight(0));

    struct Case
    {
        std::string path;
        int rv;
    } cases[] = {
        {"record.xml", RV_ERROR_INVALID_STATE},
        {f.folder / "missing.xml", RV_ERROR_INVALID_ARG},
        {RewriteIndex(f, "flv=\"main.flv\"", "flv=\"../main.flv\"", "escape.xml"), RV_ERROR_INVALID_ARG},
        {RewriteIndex(f, "flv=\"main.flv\"", "flv=\"gone.flv\"", "gone.xml"), RV_ERROR_FILE_OPEN},
    };
    for (const Case& c : cases) {
        CLocalPlayback reader;
        EXPECT_EQ(c.rv, reader.Init(c.path, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE)) << c.path;
        DWORD key = kNotWritten;
        CFlvData data;
        EXPECT_EQ(RV_ERROR_FAILURE, reader.Skip(1000, key, data, nullptr, false));
    }

    // ADTS headers are for AAC only.
    CLocalPlayback speex;
    ASSERT_EQ(RV_OK, speex.Init(RewriteIndex(f, "audiocodec=\"10\"", "audiocodec=\"11\""), FALSE, FALSE, FALSE, TRUE,
                                TRUE, TRUE));
    speex.SetAddAdtsHeader(TRUE);
    CFlvData unit;
    while (RV_SUCCEEDED(speex.GetNextDataPackage(unit)) && unit.m_TagType != TAG_TYPE_AUDIO) {
    }
    ASSERT_EQ(TAG_TYPE_AUDIO, unit.m_TagType);
    EXPECT_NE('\xff', Payload(unit)[0]);
}

TEST(LocalPlaybackTest, UnitsMatchFfprobePacketsAndAudioGetsAdtsHeaders)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open());
    std::vector<int> failures;
    const std::vector<CFlvData> units = f.DrainUnits(&failures);
    ASSERT_EQ(2u, failures.size());
    EXPECT_EQ(RV_ERROR_FAILURE, failures.back());

    std::vector<size_t> audio;
    size_t video = 0;
    size_t configurations = 0;
    size_t data = 0;
    DWORD last = 0;
    for (const CFlvData& unit : units) {
        EXPECT_LE(last, unit.m_dwTimeStamp);
        last = unit.m_dwTimeStamp;
        EXPECT_EQ(1, unit.m_wStreamID);
        if (unit.m_TagType == TAG_TYPE_AUDIO) {
            const std::string payload = Payload(unit);
            ASSERT_GE(payload.size(), 7u);
            const BYTE* adts = reinterpret_cast<const BYTE*>(payload.data());
            EXPECT_EQ(0xFFF, (adts[0] << 4) | (adts[1] >> 4));
            EXPECT_EQ(payload.size(), size_t((adts[3] & 0x03) << 11 | adts[4] << 3 | adts[5] >> 5));
            audio.push_back(payload.size());
        } else if (unit.m_TagType == TAG_TYPE_AVC_CONFIG) {
            ++configurations;
        } else if (IsVideoUnit(unit)) {
            ++video;
        } else {
            // Script data (onMetaData) is not delivered outside VOD.
            ASSERT_EQ(TAG_TYPE_DATA, unit.m_TagType);
            ASSERT_NE(nullptr, unit.m_pDataInfo);
            ++data;
        }
    }
    std::vector<size_t> expected = PacketSizes(f.folder / "main.flv", "audio");
    for (size_t& size : expected) {
        size += 7;
    }
    EXPECT_EQ(expected, audio);
    EXPECT_EQ(PacketSizes(f.folder / "main.flv", "video").size(), video);
    EXPECT_EQ(1u, configurations);
    // Document, two pages, a layout, two annotations and a chat.
    EXPECT_EQ(7u, data);

    // Without ADTS the sequence header comes too and frames keep their
    // packet-type byte.
    f.reader.reset(new CLocalPlayback);
    ASSERT_EQ(RV_OK, f.Open());
    f.reader->SetAddAdtsHeader(FALSE);
    std::vector<std::string> starts;
    const std::vector<CFlvData> rawUnits = f.DrainUnits();
    for (const CFlvData* unit : MediaUnits(rawUnits)) {
        if (unit->m_TagType == TAG_TYPE_AUDIO) {
            starts.push_back(Payload(*unit).substr(0, 1));
        }
    }
    ASSERT_EQ(expected.size() + 1, starts.size());
    EXPECT_EQ(std::string(1, '\0'), starts.front());
    EXPECT_EQ("\x01", starts.back());
}

TEST(LocalPlaybackTest, EqualTimesGoIndexItemThenMainTagThenSubTag)
{
    LocalRecordingFixture f("sub");
    ASSERT_EQ(RV_OK, f.Open());
    EXPECT_EQ(2, f.reader->GetAudioNum());
    const std::vector<CFlvData> units = f.DrainUnits();
    auto rank = [](const CFlvData& unit) { return unit.m_TagType == TAG_TYPE_DATA ? 0 : unit.m_wStreamID; };
    size_t indexThenMain = 0;
    size_t mainThenSub = 0;
    size_t sub = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        sub += units[i].m_wStreamID == 2 ? 1 : 0;
        if (i == 0 || units[i - 1].m_dwTimeStamp != units[i].m_dwTimeStamp) {
            continue;
        }
        EXPECT_LE(rank(units[i - 1]), rank(units[i])) << units[i].m_dwTimeStamp;
        indexThenMain += rank(units[i - 1]) == 0 && rank(units[i]) == 1 ? 1 : 0;
        mainThenSub += rank(units[i - 1]) == 1 && rank(units[i]) == 2 ? 1 : 0;
    }
    EXPECT_GT(indexThenMain, 0u);
    EXPECT_GT(mainThenSub, 0u);
    EXPECT_EQ(PacketSizes(f.folder / "sub.flv", "audio").size(), sub);
}

TEST(LocalPlaybackTest, SkipGoesToTheLastKeyBeforeTheTime)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open());
    CLocalPlayback& r = *f.reader;
    CFlvData data;
    struct Case
    {
        DWORD time;
        DWORD key;
    } cases[] = {{4000, 2000}, {5000, 4000}, {2500, 2000}, {9000, 4000}};
    for (const Case& c : cases) {
        DWORD key = kNotWritten;
        ASSERT_EQ(RV_OK, r.Skip(c.time, key, data, nullptr, false));
        EXPECT_EQ(c.key, key) << c.time;
        // The configuration in force comes first, then the key frame.
        const std::vector<CFlvData> media = NextMedia(r, 2);
        ASSERT_EQ(2u, media.size());
        EXPECT_EQ(TAG_TYPE_AVC_CONFIG, media[0].m_TagType) << c.time;
        EXPECT_EQ(c.key, media[0].m_dwTimeStamp);
        EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, media[1].m_TagType) << c.time;
        EXPECT_EQ(c.key, media[1].m_dwTimeStamp);
    }
    DWORD key = kNotWritten;
    ASSERT_EQ(RV_OK, r.Skip(0, key, data, nullptr, false));
    EXPECT_EQ(0u, key);
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, NextMedia(r, 1).front().m_TagType);

    DWORD prev = 0;
    DWORD next = 0;
    EXPECT_EQ(RV_OK, r.QueryKeyFrameTimeStamp(3000, prev, next));
    EXPECT_EQ(2000u, prev);
    EXPECT_EQ(4000u, next);
    EXPECT_EQ(RV_OK, r.QueryKeyFrameTimeStamp(5000, prev, next));
    EXPECT_EQ(4000u, prev);
    EXPECT_EQ(4000u, next);
}

TEST(LocalPlaybackTest, SkipWithAListReturnsTheFramesUpToTheTime)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open());
    CFlvData data;
    for (bool needavg : {false, true}) {
        std::list<CFlvData> group;
        DWORD key = kNotWritten;
        ASSERT_EQ(RV_OK, f.reader->Skip(2100, key, data, &group, needavg));
        EXPECT_GE(key, 2100u);
        EXPECT_LT(key, 2200u);
        std::vector<const CFlvData*> units;
        for (const CFlvData& unit : group) {
            units.push_back(&unit);
        }
        // The configuration in force, with needavg also the file's first one
        // (this key frame's group has none), the key frame, then its frames.
        const size_t configs = needavg ? 2 : 1;
        ASSERT_GE(units.size(), configs + 3);
        for (size_t i = 0; i < configs; ++i) {
            EXPECT_EQ(TAG_TYPE_AVC_CONFIG, units[i]->m_TagType);
        }
        EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, units[configs]->m_TagType);
        EXPECT_EQ(2000u, units[configs]->m_dwTimeStamp);
        for (size_t i = configs + 1; i < units.size(); ++i) {
            EXPECT_EQ(TAG_TYPE_AVC_FRAME, units[i]->m_TagType);
            EXPECT_LE(units[i]->m_dwTimeStamp, key);
        }
    }
}

TEST(LocalPlaybackTest, SegmentedRecordingCountsKeyPositionsOverAllFiles)
{
    LocalRecordingFixture f("segments");
    ASSERT_EQ(RV_OK, f.Open());
    ASSERT_EQ(RV_OK, f.reader->SaveAVIndex());
    EXPECT_EQ(f.keys, SavedKeys(f.folder / "record.idx"));

    CFlvData data;
    DWORD key = kNotWritten;
    ASSERT_EQ(RV_OK, f.reader->Skip(5000, key, data, nullptr, false));
    EXPECT_EQ(4000u, key);
    const std::vector<CFlvData> media = NextMedia(*f.reader, 2);
    ASSERT_EQ(2u, media.size());
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, media[0].m_TagType);
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, media[1].m_TagType);
    EXPECT_EQ(4000u, media[1].m_dwTimeStamp);
}

TEST(LocalPlaybackTest, MissingSegmentIsWaitedForEverySecond)
{
    LocalRecordingFixture f("segments");
    ASSERT_EQ(0, rename((f.folder / "seg2.flv").c_str(), (f.folder / "later").c_str()));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, f.Open(FALSE, FALSE, TRUE));
    f.reader.reset(new CLocalPlayback);
    ASSERT_EQ(RV_OK, f.Open(FALSE, FALSE, FALSE));
    const std::string saved = f.folder / "record.idx";
    EXPECT_EQ(RV_OK, f.reader->SaveAVIndex());
    EXPECT_FALSE(CUtilAPI::IsFileExist(saved));

    ASSERT_EQ(0, rename((f.folder / "later").c_str(), (f.folder / "seg2.flv").c_str()));
    EXPECT_TRUE(PumpMainUntil([&] {
        f.reader->SaveAVIndex();
        return CUtilAPI::IsFileExist(saved);
    }));
    EXPECT_EQ(f.keys, SavedKeys(saved));
}

TEST(LocalPlaybackTest, OpeningAgainEndsTheWaitForAMissingSegment)
{
    LocalRecordingFixture f("segments");
    ASSERT_EQ(0, rename((f.folder / "seg2.flv").c_str(), (f.folder / "later").c_str()));
    ASSERT_EQ(RV_OK, f.Open(FALSE, FALSE, FALSE));

    // Opened again: first on a recording whose file is missing, then on a
    // single-file one; the first opening's wait acts on neither.
    LocalRecordingFixture single("single");
    ASSERT_EQ(0, rename((single.folder / "main.flv").c_str(), (single.folder / "gone").c_str()));
    EXPECT_NE(RV_OK, f.reader->Init(single.IndexPath(), FALSE, FALSE, FALSE, TRUE, TRUE, TRUE));
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_EQ(0, rename((single.folder / "gone").c_str(), (single.folder / "main.flv").c_str()));
    ASSERT_EQ(RV_OK, f.reader->Init(single.IndexPath(), FALSE, FALSE, FALSE, TRUE, TRUE, TRUE));
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_EQ(RV_OK, single.Open());
    EXPECT_EQ(single.DrainUnits().size(), f.DrainUnits().size());
}

TEST(LocalPlaybackTest, WithoutAKeyIndexSeeksScanAndTheIndexGrowsWhilePlaying)
{
    LocalRecordingFixture f("single");
    CLocalPlayback& r = *f.reader;
    ASSERT_EQ(RV_OK, r.Init(WithoutModule(f, "videokey"), FALSE, FALSE, FALSE, TRUE, TRUE, TRUE));
    EXPECT_EQ(RV_OK, r.SaveAVIndex());
    EXPECT_FALSE(CUtilAPI::IsFileExist(f.folder / "edited.idx"));

    // Playing grows the key index: configuration and key frames.
    f.DrainUnits();
    ASSERT_EQ(RV_OK, r.SaveAVIndex());
    EXPECT_EQ(f.keys, SavedKeys(f.folder / "edited.idx"));

    CLocalPlayback s;
    ASSERT_EQ(RV_OK, s.Init(f.folder / "edited.xml", FALSE, FALSE, FALSE, TRUE, TRUE, TRUE));
    CFlvData data;
    DWORD key = kNotWritten;
    ASSERT_EQ(RV_OK, s.Skip(5000, key, data, nullptr, false));
    EXPECT_EQ(4000u, key);
    const std::vector<CFlvData> media = NextMedia(s, 1);
    ASSERT_EQ(1u, media.size());
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, media[0].m_TagType);
    EXPECT_EQ(4000u, media[0].m_dwTimeStamp);
}

TEST(LocalPlaybackTest, AudioOnlyRecordingSeeksOnAudioTags)
{
    LocalRecordingFixture f("single");
    CLocalPlayback& r = *f.reader;
    ASSERT_EQ(RV_OK, r.Init(RewriteIndex(f, "novideo=\"false\"", "novideo=\"true\""), FALSE, FALSE, FALSE, TRUE, TRUE,
                            TRUE));
    EXPECT_EQ(0, r.GetVideoNum(3000));
    CFlvData data;
    DWORD key = kNotWritten;
    ASSERT_EQ(RV_OK, r.Skip(1000, key, data, nullptr, false));
    EXPECT_GE(key, 1000u);
    EXPECT_LT(key, 1024u);
    const std::vector<CFlvData> media = NextMedia(r, 1);
    ASSERT_EQ(1u, media.size());
    EXPECT_EQ(TAG_TYPE_AUDIO, media[0].m_TagType);
    EXPECT_EQ(key, media[0].m_dwTimeStamp);

    key = kNotWritten;
    EXPECT_EQ(RV_OK, r.Skip(9000, key, data, nullptr, false));
    EXPECT_EQ(kNotWritten, key);
}

TEST(LocalPlaybackTest, VodDeliversScriptDataAndTheConfigurationBeforeTheKeyFrame)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open(TRUE));
    CFlvData unit;
    ASSERT_EQ(RV_OK, f.reader->GetNextDataPackage(unit));
    while (unit.m_pDataInfo) {
        ASSERT_EQ(RV_OK, f.reader->GetNextDataPackage(unit));
    }
    EXPECT_EQ(TAG_TYPE_DATA, unit.m_TagType);
    EXPECT_EQ('\x02', Payload(unit)[0]);

    DWORD key = kNotWritten;
    ASSERT_EQ(RV_OK, f.reader->Skip(3000, key, unit, nullptr, false));
    EXPECT_EQ(2000u, key);
    // Waiting for the key frame, the main data goes first: the
    // configuration, then (after the index items before it) the key frame.
    CFlvData first;
    ASSERT_EQ(RV_OK, f.reader->GetNextDataPackage(first));
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, first.m_TagType);
    const std::vector<CFlvData> media = NextMedia(*f.reader, 1);
    ASSERT_EQ(1u, media.size());
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, media[0].m_TagType);
    EXPECT_EQ(2000u, media[0].m_dwTimeStamp);
}

TEST(LocalPlaybackTest, PagesComeFromTheirFilesAheadOfTime)
{
    LocalRecordingFixture f("single");
    ASSERT_EQ(RV_OK, f.Open());
    CLocalPlayback& r = *f.reader;

    std::list<CDocumentInfo*> docs;
    std::list<CFlvData> pages;
    EXPECT_EQ(RV_OK, r.GetDocuments(docs, &pages));
    ASSERT_EQ(1u, docs.size());
    EXPECT_EQ(2, docs.front()->m_wPageNum);
    delete docs.front();
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(0u, pages.back().m_dwTimeStamp);

    struct Case
    {
        DWORD time;
        int rv;
        DWORD page;
        const char* content;
    } cases[] = {
        {0, RV_OK, 1, "FWS page one"},
        {2999, RV_ERROR_FAILURE, 0, nullptr},
        {3000, RV_OK, 2, "\x89PNG page two"},
        {6000, RV_ERROR_FAILURE, 0, nullptr},
    };
    for (const Case& c : cases) {
        CFlvData unit;
        ASSERT_EQ(c.rv, r.GetNextPagePackage(unit, c.time)) << c.time;
        if (!c.content) {
            continue;
        }
        const CCacheData* cache = dynamic_cast<const CCacheData*>(unit.m_pDataInfo);
        ASSERT_NE(nullptr, cache);
        EXPECT_EQ(static_cast<DWORD>(DATA_CACHE), cache->m_dwType);
        EXPECT_EQ(c.page, cache->m_dwID);
        EXPECT_EQ(7u, cache->m_dwFileHandle);
        EXPECT_EQ(c.content, cache->m_strInfo);
        EXPECT_EQ(c.time, unit.m_dwTimeStamp);
    }

    // The page in force in its document with its annotations so far, then
    // the layout.
    std::list<CFlvData> inForce;
    EXPECT_EQ(RV_OK, r.GetPageAnnoByTimeStamp(4600, inForce));
    std::vector<DWORD> types;
    for (const CFlvData& unit : inForce) {
        types.push_back(unit.m_pDataInfo->m_dwType);
    }
    EXPECT_EQ((std::vector<DWORD>{DATA_DOCUMENT, DATA_CACHE, DATA_PAGE, DATA_ANNOTATION, DATA_LAYOUT}), types);

    // Paths instead of bytes; a name that would leave the folder is refused.
    CLocalPlayback paths;
    paths.SetGetPageData(FALSE);
    ASSERT_EQ(RV_OK, paths.Init(RewriteIndex(f, "content=\"p1.swf\"", "content=\"../p1.swf\""), FALSE, FALSE, FALSE,
                                TRUE, TRUE, TRUE));
    CFlvData unit;
    EXPECT_EQ(RV_ERROR_FAILURE, paths.GetNextPagePackage(unit, 0));
    ASSERT_EQ(RV_OK, paths.GetNextPagePackage(unit, 3000));
    EXPECT_EQ(f.folder / "p2.png.1", unit.m_pDataInfo->m_strInfo);
}
