#include "tests/playback/heard_sink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "ohos_host/audio_host.h"
#include "tests/support/pump_main.h"

namespace {

constexpr auto kBlock = std::chrono::milliseconds(20);
constexpr int32_t kBlockBytes = HeardSink::kRate / 50 * 2;
// A millisecond's loudest sample: a tone reaches thousands, the codec's
// noise in silence stays far below.
constexpr int kLoud = 1000;
constexpr int kQuiet = 300;
constexpr size_t kQuietBeforeOnsetMs = 15;
// A mark's tone: 400 + 100 x (its number modulo 6) Hz.
constexpr int kMarkPitches = 6;
constexpr size_t kPitchWindowMs = 25;
// Rates between marks this close are one speed (SoundTouch splices its
// output a little unevenly).
constexpr double kSameRate = 0.15;

double SamplesMs(size_t samples)
{
    return static_cast<double>(samples) / HeardSink::kSamplesPerMs;
}

int Loudness(const std::vector<int16_t>& samples, size_t ms)
{
    int loudest = 0;
    for (size_t i = ms * HeardSink::kSamplesPerMs; i < (ms + 1) * HeardSink::kSamplesPerMs; ++i) {
        loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    }
    return loudest;
}

}  // namespace

HeardSink::HeardSink()
{
    OhosHost::SetAudioOnDemand(true);
}

HeardSink::~HeardSink()
{
    m_output.UnInit();
    OhosHost::ResetAudioSettings();
}

void HeardSink::PullDue()
{
    const auto now = std::chrono::steady_clock::now();
    if (m_started && now - m_startedAt < m_blocks * kBlock) {
        return;
    }
    const std::chrono::nanoseconds waited = RunQueueWait();
    if (m_started) {
        const std::chrono::duration<double, std::milli> late = now - m_startedAt - m_blocks * kBlock;
        const std::chrono::duration<double, std::milli> stood = waited - m_waitedAtPull;
        const double held = std::min(late.count(), stood.count());
        if (held > 0) {
            m_latePulls.push_back({now, held});
        }
    }
    m_waitedAtPull = waited;
    for (;;) {
        // The renderer's thread plays the block while this one waits.
        const auto pulledAt = HeldOffMeter::Clock::now();
        const std::chrono::nanoseconds stoodBefore = RunQueueWait();
        const std::vector<uint8_t> block = OhosHost::PullRenderer(kBlockBytes);
        WaitedOnOthers(HeldOffMeter::Clock::now() - pulledAt, stoodBefore);
        if (block.empty()) {
            // Stopped: its time goes on from here when it plays again.
            m_startedAt = now - m_blocks * kBlock;
            return;
        }
        if (!m_started) {
            m_started = true;
            m_startedAt = now;
        }
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            heard.push_back(static_cast<int16_t>(block[i] | block[i + 1] << 8));
        }
        m_playedBlocks.push_back({now, heard.size()});
        if (now - m_startedAt < ++m_blocks * kBlock) {
            return;
        }
    }
}

double HeardSink::HeldMs(HeldOffMeter::Clock::time_point from, HeldOffMeter::Clock::time_point to) const
{
    double held = m_heldOff.HeldMs(from, to);
    for (const LatePull& pull : m_latePulls) {
        held += pull.at > from && pull.at <= to ? pull.heldMs : 0;
    }
    for (const Hold& hold : m_holds) {
        const std::chrono::duration<double, std::milli> within = std::min(to, hold.to) - std::max(from, hold.from);
        held += std::max(0.0, within.count());
    }
    return held;
}

double HeardSink::HeldBefore(size_t sample, double lateMs) const
{
    const auto played =
        std::lower_bound(m_playedBlocks.begin(), m_playedBlocks.end(), sample,
                         [](const PlayedBlock& block, size_t heardBy) { return block.heard < heardBy; });
    if (played == m_playedBlocks.end() || lateMs <= 0) {
        return 0;
    }
    const auto stretch = std::chrono::duration<double, std::milli>(lateMs) + kBlock;
    return HeldMs(played->at - std::chrono::duration_cast<HeldOffMeter::Clock::duration>(stretch), played->at);
}

double HeardSink::SaidBehindMs(const Note& said, double heardMs, double rate) const
{
    const double sinceLook = SamplesMs(said.heard - said.looked);
    return heardMs - said.time - rate * std::min(sinceLook, HeldBefore(said.heard, sinceLook));
}

bool HeardSink::PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    // Idle between beats, the player waits on its other threads. The pump
    // idles right after asking whether it is done.
    std::chrono::nanoseconds stood{};
    return PumpMainUntil(
        [&] {
            PullDue();
            const bool isDone = done();
            stood = RunQueueWait();
            return isDone;
        },
        timeout, [&](HeldOffMeter::Clock::duration idled) { WaitedOnOthers(idled, stood); });
}

void HeardSink::WaitedOnOthers(HeldOffMeter::Clock::duration waited, std::chrono::nanoseconds stoodBefore)
{
    m_heldOff.WaitedOnAnother(std::max(HeldOffMeter::Clock::duration{}, waited - (RunQueueWait() - stoodBefore)));
}

void HeardSink::HoldMainThread(std::chrono::milliseconds hold)
{
    const auto from = HeldOffMeter::Clock::now();
    std::this_thread::sleep_for(hold);
    m_holds.push_back({from, from + hold});
}

void HeardSink::StallMainThread(std::chrono::milliseconds stall)
{
    const auto until = std::chrono::steady_clock::now() + stall;
    while (std::chrono::steady_clock::now() < until) {
        PullDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<HeardSink::Note> HeardSink::Notes(const std::string& prefix, size_t since) const
{
    std::vector<Note> found;
    std::copy_if(notes.begin() + static_cast<std::ptrdiff_t>(std::min(since, notes.size())), notes.end(),
                 std::back_inserter(found),
                 [&](const Note& note) { return note.what.compare(0, prefix.size(), prefix) == 0; });
    return found;
}

void HeardSink::OnInit(int nResult, BYTE bVideo, DWORD dwTotalTime, const CDocumentPageInfo* pPages, int nPageCount,
                       BYTE bSwf)
{
    PlayerSink::OnInit(nResult, bVideo, dwTotalTime, pPages, nPageCount, bSwf);
    m_output.Init(kRate, 1);
    m_output.StartPlayout();
}

void HeardSink::OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume)
{
    Remember("audio", dwTimeStamp);
    PlayerSink::OnAudio(dwTimeStamp, pPcm, dwLength, wVolume);
    m_output.AddPcmData(pPcm, static_cast<int>(dwLength));
}

void HeardSink::OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight)
{
    Remember("picture", dwTimeStamp);
    PlayerSink::OnVideo(dwTimeStamp, pData, dwLength, dwWidth, dwHeight);
}

void HeardSink::OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                       const std::string& strPath)
{
    Remember("page " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnPage(dwTimeStamp, pData, dwLength, dwWidth, dwHeight, strPath);
}

void HeardSink::OnAnnotaion(DWORD dwTimeStamp, const char* szText)
{
    Remember("annotation " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnAnnotaion(dwTimeStamp, szText);
}

void HeardSink::OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout)
{
    Remember("layout " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnLayoutSet(dwTimeStamp, dwLayout);
}

void HeardSink::OnChat(const char* szChat)
{
    Remember("chat", 0);
    PlayerSink::OnChat(szChat);
}

void HeardSink::OnSeek(DWORD dwTimeStamp)
{
    Remember("seek", dwTimeStamp);
    PlayerSink::OnSeek(dwTimeStamp);
    m_output.ResetPcmData();
}

void HeardSink::OnStop()
{
    Remember("stop", 0);
    PlayerSink::OnStop();
}

int HeardSink::OnGetAudioQueueLen()
{
    return m_output.GetAudioPacketCounts();
}

DWORD HeardSink::OnGetAudioDataSize()
{
    PullDue();
    m_heardAtLook = heard.size();
    return static_cast<DWORD>(m_output.GetAudioDataSize());
}

std::vector<size_t> ToneOnsets(const std::vector<int16_t>& samples, size_t from)
{
    std::vector<size_t> onsets;
    size_t quiet = kQuietBeforeOnsetMs;
    for (size_t ms = from / HeardSink::kSamplesPerMs; (ms + 1) * HeardSink::kSamplesPerMs <= samples.size(); ++ms) {
        // A tone swelling in (between quiet and loud) is neither.
        const int loudness = Loudness(samples, ms);
        if (loudness >= kLoud) {
            if (quiet >= kQuietBeforeOnsetMs) {
                onsets.push_back(ms * HeardSink::kSamplesPerMs);
            }
            quiet = 0;
        } else if (loudness < kQuiet) {
            ++quiet;
        }
    }
    return onsets;
}

bool SoundsThrough(const std::vector<int16_t>& samples, size_t from, size_t to, double ms)
{
    size_t quiet = 0;
    for (size_t at = from / HeardSink::kSamplesPerMs; (at + 1) * HeardSink::kSamplesPerMs <= std::min(to, samples.size());
         ++at) {
        quiet = Loudness(samples, at) < kQuiet ? quiet + 1 : 0;
        if (quiet > ms) {
            return false;
        }
    }
    return true;
}

namespace {

// The pitch class of the tone setting in at `onset`: its rising zero
// crossings over the window, skipping its first 2 ms.
int PitchClass(const std::vector<int16_t>& samples, size_t onset)
{
    const size_t from = onset + 2 * HeardSink::kSamplesPerMs;
    const size_t to = std::min(samples.size(), from + kPitchWindowMs * HeardSink::kSamplesPerMs);
    int rising = 0;
    for (size_t i = from + 1; i < to; ++i) {
        rising += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    }
    const double hz = rising * 1000.0 / kPitchWindowMs;
    return std::clamp(static_cast<int>(std::lround((hz - 400) / 100)), 0, kMarkPitches - 1);
}

}  // namespace

std::vector<HeardMark> HeardMarks(const std::vector<int16_t>& samples, const std::vector<HeardSink::Note>& audio)
{
    std::vector<HeardMark> marks;
    long last = -1;
    for (size_t onset : ToneOnsets(samples)) {
        const int pitch = PitchClass(samples, onset);
        // The mark after the last one, heard soon after it.
        if (last >= 0 && (last + 1) % kMarkPitches == pitch &&
            onset - marks.back().sample <= kMarkEveryMs * HeardSink::kSamplesPerMs) {
            marks.push_back({onset, kFirstMarkMs + ++last * kMarkEveryMs});
            continue;
        }
        // Else the one of its pitch nearest the time the player last said
        // it heard before this onset (after a seek, say).
        const auto said = std::find_if(audio.rbegin(), audio.rend(),
                                       [&](const HeardSink::Note& note) { return note.heard <= onset; });
        if (said == audio.rend()) {
            break;
        }
        last = -1;
        for (long k = pitch; k * kMarkEveryMs < said->time + 3 * kMarkPitches * kMarkEveryMs; k += kMarkPitches) {
            if (last < 0 || std::abs(k * kMarkEveryMs - said->time) < std::abs(last * kMarkEveryMs - said->time)) {
                last = k;
            }
        }
        marks.push_back({onset, kFirstMarkMs + last * kMarkEveryMs});
    }
    return marks;
}

namespace {

// The milliseconds of the recording heard a millisecond between marks i - 1
// and i; 0 unless they follow each other in the recording.
double RateBetween(const std::vector<HeardMark>& marks, size_t i)
{
    if (i == 0 || i >= marks.size() || marks[i].time - marks[i - 1].time != kMarkEveryMs) {
        return 0;
    }
    return kMarkEveryMs * HeardSink::kSamplesPerMs / static_cast<double>(marks[i].sample - marks[i - 1].sample);
}

}  // namespace

HeardMoment HeardAt(const std::vector<HeardMark>& marks, size_t sample)
{
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i - 1].sample > sample || sample >= marks[i].sample) {
            continue;
        }
        const double rate = RateBetween(marks, i);
        // A change of speed between two marks is heard nowhere in particular.
        for (size_t next : {i - 1, i + 1}) {
            const double other = RateBetween(marks, next);
            if (rate == 0 || (other != 0 && std::abs(other / rate - 1) > kSameRate)) {
                return {-1, 0};
            }
        }
        return {marks[i - 1].time + rate * static_cast<double>(sample - marks[i - 1].sample) / HeardSink::kSamplesPerMs,
                rate};
    }
    return {-1, 0};
}

std::vector<std::string> StraysFromTheSound(const HeardSink& sink, const std::vector<HeardMark>& marks,
                                            const std::vector<std::string>& events, size_t& checked,
                                            const HeardStrays& strays)
{
    std::vector<std::string> faults;
    checked = 0;
    for (const HeardSink::Note& note : sink.Notes("audio")) {
        const HeardMoment heard = HeardAt(marks, note.heard);
        if (heard.time >= 0 && ++checked &&
            std::abs(sink.SaidBehindMs(note, heard.time, heard.rate)) > strays.saidMs * heard.rate) {
            faults.push_back("said " + std::to_string(note.time) + " ms while " + std::to_string(heard.time) +
                             " ms was heard, " + std::to_string(SamplesMs(note.heard - note.looked)) +
                             " ms after the player looked");
        }
    }
    const std::vector<HeardSink::Note> pictures = sink.Notes("picture");
    for (size_t i = 0; i < pictures.size(); ++i) {
        const HeardMoment heard = HeardAt(marks, pictures[i].heard);
        if (heard.time >= 0 && pictures[i].time > heard.time + strays.aheadMs * heard.rate) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms shown while " +
                             std::to_string(heard.time) + " ms was heard");
        }
        if (i == 0 || pictures[i].heard >= marks.back().sample) {
            continue;
        }
        const double apart = SamplesMs(pictures[i].heard - pictures[i - 1].heard);
        const double held = sink.HeldMs(pictures[i - 1].at, pictures[i].at);
        if (apart - held > strays.pictureGapMs) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms came " + std::to_string(apart) +
                             " ms after the one before, " + std::to_string(held) + " ms of it held off");
        }
    }
    for (const std::string& event : events) {
        for (const HeardSink::Note& note : sink.Notes(event)) {
            const HeardMoment heard = HeardAt(marks, note.heard);
            if (heard.time < 0) {
                faults.push_back(event + " came where no marks tell the time heard");
                continue;
            }
            const double lateMs = (heard.time - note.time) / heard.rate;
            if (-lateMs > strays.aheadMs || lateMs - sink.HeldBefore(note.heard, lateMs) > strays.eventBehindMs) {
                faults.push_back(event + " came while " + std::to_string(heard.time) + " ms was heard");
            }
        }
    }
    return faults;
}
