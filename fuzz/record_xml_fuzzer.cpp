// What a recorded-session player and the download service read from the
// service: the record XML as it streams in, then whatever the reader it
// chose fetches (playlists, index, media, pages, chat), and the download
// permission answer, then the record index and the files it names. Each
// part answers the oldest request or file download waiting (fuzz_http.h,
// fuzz_simple_get.cpp); the choice byte picks the player or the download
// service and their options. Without the service's address the player
// sends no reports, whose timers would otherwise slip their requests in
// among the content's at times of the clock's choosing.
//
// The player hands out the records of its side files (chat, annotations)
// as the recording plays to them, in real time, and passes over those of a
// file that comes after their time: once it was handed one, the harness
// plays on until a record of it came out, for at most kSideRecordWait. A
// choice bit has the viewer pause as soon as the player starts and play on
// once every part is answered, so that what the player fetched is all
// there when it plays, however slow the machine: the player's seeds take
// it, and put their side files' records at the start.
#include <chrono>
#include <string>
#include <vector>

#include "fuzz/fuzz_http.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_main_thread.h"
#include "fuzz/fuzz_reached.h"
#include "playback/download/record_download.h"
#include "playback/download/record_download_imp.h"
#include "playback/player/offline_play.h"
#include "tests/support/pump_main.h"

namespace {

const char kRecordUrl[] = "http://cdn.example/rec/r1/record.xml";
const char kAlbAddress[] = "http://alb.example";
const char kChatFile[] = "chat.xml";
const char kAnnoFile[] = "anno.xml";
// Long enough for the first tags after the start on a loaded machine;
// only an input that hands the player a side file whose records never
// come out waits it whole.
constexpr std::chrono::milliseconds kSideRecordWait(1000);

// The player read the record XML and what its reader fetched once it
// reported its start with the recording's length; the download service read
// the record index once it can tell the recording's facts.
CFuzzReader g_players("recorded-session player");
CFuzzReader g_downloads("download service's record index");
// The player's reader read the chat or annotation file its record XML
// names and merged it into the timeline: a record of it came out.
CFuzzReader g_chats("player's chat reader");
CFuzzReader g_annotations("player's anno reader");

class CPlayerSink : public IOfflinePlayerSink
{
public:
    void SetCanvasid(const std::string&) override {}
    void OnInit(int result, BYTE, DWORD total, const CDocumentPageInfo*, int, BYTE) override
    {
        m_started = m_started || (result == RV_OK && total > 0);
    }
    void OnVideoBegin() override {}
    void OnVideoEnd() override {}
    void OnFirstFrameNfy() override {}
    void OnAudio(DWORD, const BYTE*, DWORD, WORD) override {}
    void OnVideo(DWORD, const BYTE*, DWORD, DWORD, DWORD) override {}
    void OnVideoParam(DWORD, DWORD, DWORD, BYTE) override {}
    void OnPage(DWORD, const BYTE*, DWORD, DWORD, DWORD) override {}
    void OnPage(DWORD, const BYTE*, DWORD, DWORD, DWORD, const std::string&) override {}
    void OnAnimation(DWORD) override {}
    void OnAnnotaion(DWORD, const char*) override { ++m_annotations; }
    void OnChat(const char*) override { ++m_chats; }
    void OnBroadCast(const char*) override {}
    void OnLayoutSet(DWORD, DWORD) override {}
    void OnSeek(DWORD) override {}
    void OnBuffer(BYTE) override {}
    void OnStop() override {}
    void OnDocIndex(const CDocumentPageInfo*, int) override {}
    int OnGetAudioQueueLen() override { return 0; }
    void OnReportDataTracking(const std::string&, const std::string&) override {}
    CxAudioOutput* GetAudioOutput() override { return nullptr; }

    bool Started() const { return m_started; }
    size_t Chats() const { return m_chats; }
    size_t Annotations() const { return m_annotations; }

private:
    bool m_started = false;
    size_t m_chats = 0;
    size_t m_annotations = 0;
};

class CDownloadSink : public IDownloadSink
{
public:
    void OnStatus(const char*, DownloadStatus) override {}
    void OnProcess(const char*, BYTE) override {}
};

void Play(const std::vector<std::string>& parts, const std::string& cache, unsigned options)
{
    OfflinePlayPeriods periods;
    periods.destroy = CTimeValueWrapper(0L);
    CPlayerSink sink;
    COfflinePlay* player = new COfflinePlay(options & 16 ? "" : kAlbAddress, 12, 34, "Ann Lee", 0, 2, FALSE, cache,
                                            std::string(), options & 2, TRUE, 0, false, periods);
    if (player->Play(kRecordUrl, &sink, FALSE, "rec-9", "t1", 0, options & 4, std::string(), options & 8, 10) ==
        RV_OK) {
        bool paused = false;
        CFuzzHttp::AnswerWithParts(parts, [&] {
            if ((options & 32) && !paused && sink.Started()) {
                paused = player->Pause() == RV_OK;
            }
        });
        if (paused) {
            player->Resume();
        }
    }
    if (sink.Started()) {
        g_players.Reached();
        const bool chats = CFuzzHttp::Delivered(kChatFile) > 0;
        const bool annotations = CFuzzHttp::Delivered(kAnnoFile) > 0;
        PumpMainUntil([&] { return (!chats || sink.Chats() > 0) && (!annotations || sink.Annotations() > 0); },
                      kSideRecordWait);
        if (sink.Chats() > 0) {
            g_chats.Reached();
        }
        if (sink.Annotations() > 0) {
            g_annotations.Reached();
        }
    }
    player->DestorySelfDelay();
}

void Download(const std::vector<std::string>& parts, const std::string& folder)
{
    CDownloadSink sink;
    CRecordDownloadImp service(kAlbAddress, 12, 34, "Ann Lee", FALSE, 0, TRUE, TRUE);
    if (service.Downlod(kRecordUrl, (folder + "r1.flv").c_str(), "d1", &sink) == RV_OK) {
        CFuzzHttp::AnswerWithParts(parts);
    }
    CVodRecordInfo info;
    // Read when it gave the recording's facts.
    if (GetRecordInfo(info) == RV_OK && !info.strStarttime.empty() && !info.strDuration.empty()) {
        g_downloads.Reached();
    }
    service.Stop();
    PumpFuzzMain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartFuzzMainThread();
    const unsigned options = TakeChoice(data, size, 64);
    const std::vector<std::string> parts = SplitParts(data, size);
    CFuzzFolder folder;
    if (options & 1) {
        Download(parts, folder.Path());
    } else {
        Play(parts, folder.Path(), options);
    }
    CFuzzHttp::Clear();
    FlushFuzzMain();
    return 0;
}
