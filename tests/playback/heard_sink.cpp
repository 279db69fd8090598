/*
 * Plays the part of the audio device in real time. A thread pulls a 20 ms block from the output
 * whenever one is due and records what was heard, with silence where the output itself was late.
 * The player's callbacks feed the same output and leave notes stamped with the count of samples
 * heard so far, so sound, pictures and events share one scale. The counter m_pulls, odd during a
 * pull, keeps the two sides consistent. The functions at the end find the recording's tones in the
 * heard samples, turn them into recording times and hold the notes against those.
 */
#include "tests/playback/heard_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "ohos_host/audio_host.h"
#include "tests/support/pump_main.h"

namespace {

constexpr auto kBlock = std::chrono::milliseconds(20);
// The bytes of one block of 16-bit mono samples. The 50 is the number of kBlock periods in a
// second, so the two must change together.
constexpr int32_t kBlockBytes = HeardSink::kRate / 50 * 2;
// A device asks for a block while it holds this many to play.
constexpr int kHeldBlocks = 2;
// How often a look at the output sees whether the pull under way is done.
constexpr auto kAwaitThePull = std::chrono::microseconds(50);
// What a sink keeps of what it heard: longer than any test plays.
constexpr size_t kKeptSeconds = 300;
// A millisecond's loudest sample: a tone reaches thousands, the codec's
// noise in silence stays far below.
constexpr int kLoud = 1000;
constexpr int kQuiet = 300;
// A dip inside a tone shorter than this does not start a new tone.
constexpr size_t kQuietBeforeOnsetMs = 15;
// A mark's tone: 400 + 100 x (its number modulo 6) Hz.
constexpr int kMarkPitches = 6;
// Cycles counted over 25 ms give a pitch in steps of 40 Hz, fine enough to tell tones 100 Hz apart
// even when one cycle is missed or added.
constexpr size_t kPitchWindowMs = 25;
// Rates between marks this close are one speed (SoundTouch splices its
// output a little unevenly).
constexpr double kSameRate = 0.15;

double SamplesMs(size_t samples)
{
    return static_cast<double>(samples) / HeardSink::kSamplesPerMs;
}

// The caller makes sure that the whole millisecond lies within `samples`; there is no check here.
// The sample is widened to int first, so that the lowest 16-bit value has an absolute value too.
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
    : m_playersThread(std::this_thread::get_id()),
      m_playersTid(gettid()),
      m_heard(kKeptSeconds * kRate),
      m_playedBlocks(kKeptSeconds * std::chrono::seconds(1) / kBlock),
      m_dryHeld(kKeptSeconds * std::chrono::seconds(1) / kBlock)
{
    OhosHost::SetAudioOnDemand(true);
    // The renderer's thread is the one its making adds. Where others came
    // meanwhile it is not known, and a pull is excused only the device's
    // own wait.
    const std::vector<pid_t> before = ThreadsOfProcess();
    m_output.Init(kRate, 1);
    const std::vector<pid_t> after = ThreadsOfProcess();
    std::vector<pid_t> made;
    // set_difference needs both lists in ascending order.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
    m_renderer = made.size() == 1 ? made.front() : 0;
    // Started last, as the thread uses the output and m_renderer from its first pull on.
    m_playing = std::thread([this] { Play(); });
}

HeardSink::~HeardSink()
{
    // The flag is looked at once a round, so the join waits out a pull or a device hold under way.
    // The output goes only after the join, because the thread still pulls from it until then.
    m_stop = true;
    m_playing.join();
    m_output.UnInit();
    OhosHost::ResetAudioSettings();
}

std::chrono::nanoseconds HeardSink::PullStood(pid_t sound) const
{
    // A pull waits on the renderer's thread, which plays the block, and
    // that on the output's lock, which the sound thread takes as it hands
    // sound over and the player's thread as it looks at what it holds.
    return RunQueueWaitOf(m_device) + RunQueueWaitOf(m_renderer) + RunQueueWaitOf(m_playersTid) +
           (sound != 0 ? RunQueueWaitOf(sound) : std::chrono::nanoseconds{});
}

// The device's loop. `next` is when the next pull is due, and a pull is late only once the blocks
// held ahead of it have run out, 40 ms after that. The lateness is split in two: what the output
// caused is heard as a gap, and the rest is put down to the machine or to a hold a test asked for.
void HeardSink::Play()
{
    using Ms = std::chrono::duration<double, std::milli>;
    m_device = gettid();
    Clock::time_point next = Clock::now();
    while (!m_stop) {
        std::this_thread::sleep_until(next);
        // A hold from HoldDevice is slept off before the measuring starts, so it adds to lateMs
        // but not to outputMs. A hold of 100 ms thus gives 60 ms late, all of it held off, and no
        // gap.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_deviceHoldMs.exchange(0)));
        // Read once, so that both calls of PullStood add up the same threads even if the sound
        // thread becomes known during the pull.
        const pid_t sound = m_soundThread;
        const std::chrono::nanoseconds stoodBefore = PullStood(sound);
        const Clock::time_point begun = Clock::now();
        const bool dry = m_output.GetAudioDataSize() == 0;
        const Clock::duration looking = Clock::now() - begun;
        // Odd from here until the block is in m_heard. OnGetAudioDataSize and NoteLetGo wait while
        // it is odd.
        ++m_pulls;
        std::chrono::nanoseconds inCallback{};
        const std::vector<uint8_t> block = OhosHost::PullRenderer(kBlockBytes, &inCallback);
        const Clock::time_point pulled = Clock::now();
        if (block.empty()) {
            // Stopped: it plays again from its next pull.
            next = pulled + kBlock;
        } else {
            // Due once the blocks the device holds ahead of it have played.
            const double lateMs = Ms(pulled - (next + kHeldBlocks * kBlock)).count();
            // Of that, only what the output kept the pull past those blocks
            // is heard: its own time in the pull, less what the machine held
            // off the threads it waits on meanwhile.
            const double outputMs = Ms(looking + inCallback - (PullStood(sound) - stoodBefore)).count();
            // For example, a pull due at 0 and done at 100 ms is 60 ms late. If the output took 70
            // ms of its own, it kept the pull 30 ms past the two held blocks: 30 ms are a gap and
            // the other 30 held off. The upper bound keeps the gap from being longer than the
            // lateness.
            const double keptMs = std::clamp(outputMs - Ms(kHeldBlocks * kBlock).count(), 0.0, std::max(lateMs, 0.0));
            Played(block, pulled, lateMs, std::max(lateMs, 0.0) - keptMs, dry);
            // On time, the next pull is due a block later. After a late one the device starts
            // afresh with just this block in hand: done at 100 ms, the next is due at 80 and late
            // from 120, when this block has played out. Without it one delay would make each later
            // pull late as well.
            next = std::max(next + kBlock, pulled - (kHeldBlocks - 1) * kBlock);
        }
        // Comes after Played, so that an even count means m_heard already holds the block that
        // left the output.
        ++m_pulls;
    }
}

// Runs on the device's thread alone. A pull in time has a negative lateMs and a heldMs of 0, so it
// adds neither a gap nor silence.
void HeardSink::Played(const std::vector<uint8_t>& block, Clock::time_point at, double lateMs, double heldMs,
                       bool dry)
{
    if (dry && heldMs > 0) {
        const DryHeld held{m_heard.size(), heldMs};
        m_dryHeld.Append(&held, 1);
    }
    if (lateMs > heldMs) {
        {
            std::lock_guard<std::mutex> lock(m_gapsMutex);
            // Noted before the silence is appended, so the gap's sample is where its silence
            // begins.
            m_gaps.push_back({m_heard.size(), lateMs, heldMs});
        }
        // The device played silence meanwhile.
        const std::vector<int16_t> silence(static_cast<size_t>((lateMs - heldMs) * kSamplesPerMs));
        m_heard.Append(silence.data(), silence.size());
    }
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
        // The low byte comes first; an odd byte at the end is dropped.
        samples.push_back(static_cast<int16_t>(block[i] | block[i + 1] << 8));
    }
    m_heard.Append(samples.data(), samples.size());
    // The count includes this block and any silence before it. It grows from entry to entry, which
    // HeldBefore's binary search relies on.
    const PlayedBlock played{at, m_heard.size()};
    m_playedBlocks.Append(&played, 1);
}

std::vector<int16_t> HeardSink::Heard() const
{
    return std::vector<int16_t>(m_heard.begin(), m_heard.begin() + m_heard.size());
}

size_t HeardSink::HeardCount() const
{
    return m_heard.size();
}

std::vector<int> HeardSink::Inits() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return inits;
}

DWORD HeardSink::TotalTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return totalTime;
}

int HeardSink::Stops() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return stops;
}

std::vector<std::string> HeardSink::GapsHeard() const
{
    std::lock_guard<std::mutex> lock(m_gapsMutex);
    std::vector<std::string> gaps;
    for (const Gap& gap : m_gaps) {
        char said[160];
        std::snprintf(said, sizeof said,
                      "a gap of %.1f ms, %.0f ms into what was heard: the pull came %.1f ms late, %.1f ms of it "
                      "held off",
                      gap.lateMs - gap.heldMs, SamplesMs(gap.sample), gap.lateMs, gap.heldMs);
        gaps.push_back(said);
    }
    return gaps;
}

// Each pair is the first sample of a gap's silence and the one after its last. The length is
// worked out by the same truncating expression as in Played, and the two must stay alike for the
// pairs to match what is in m_heard.
std::vector<std::pair<size_t, size_t>> HeardSink::GapSilences() const
{
    std::lock_guard<std::mutex> lock(m_gapsMutex);
    std::vector<std::pair<size_t, size_t>> silences;
    for (const Gap& gap : m_gaps) {
        silences.emplace_back(gap.sample, gap.sample + static_cast<size_t>((gap.lateMs - gap.heldMs) * kSamplesPerMs));
    }
    return silences;
}

// Adds up what the two meters measured and the stretches in m_held. It takes m_mutex itself, so it
// must not be called with that held.
double HeardSink::HeldMs(Clock::time_point from, Clock::time_point to) const
{
    double held = m_heldOff.HeldMs(from, to);
    {
        std::lock_guard<std::mutex> lock(m_soundMutex);
        if (m_soundHeldOff) {
            held += m_soundHeldOff->HeldMs(from, to);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Held& stretch : m_held) {
        const std::chrono::duration<double> within = std::min(to, stretch.to) - std::max(from, stretch.from);
        if (within.count() > 0) {
            // A stretch counts by the share of it that lies in the window: one of 100 ms with 40
            // ms held off, half inside, adds 20 ms. The check above also keeps a stretch of no
            // length from being divided by.
            held += std::chrono::duration<double, std::milli>(stretch.length).count() *
                    (within / (stretch.to - stretch.from));
        }
    }
    return held;
}

// What the machine held off shortly before the block that brought the sample count to `sample` was
// pulled. It looks back lateMs and one block more, since a note can fall anywhere within a block:
// for 30 ms late it looks at the last 50 ms. It gives 0 if nothing was late or so many samples
// have not been heard.
double HeardSink::HeldBefore(size_t sample, double lateMs) const
{
    // Taken once, as the device's thread may append while this searches.
    const PlayedBlock* end = m_playedBlocks.begin() + m_playedBlocks.size();
    const PlayedBlock* played =
        std::lower_bound(m_playedBlocks.begin(), end, sample,
                         [](const PlayedBlock& block, size_t heardBy) { return block.heard < heardBy; });
    if (played == end || lateMs <= 0) {
        return 0;
    }
    const auto stretch = std::chrono::duration<double, std::milli>(lateMs) + kBlock;
    return HeldMs(played->at - std::chrono::duration_cast<Clock::duration>(stretch), played->at);
}

double HeardSink::DryHeldMs(size_t from, size_t to) const
{
    double held = 0;
    const DryHeld* end = m_dryHeld.begin() + m_dryHeld.size();
    for (const DryHeld* pull = m_dryHeld.begin(); pull != end; ++pull) {
        if (pull->sample >= from && pull->sample <= to) {
            held += pull->heldMs;
        }
    }
    return held;
}

// The first thread other than the player's to hand over sound or ask for the output's size is
// taken as the sound thread and gets a meter of its own. Later calls return at the first check
// without the lock; the check under the lock keeps two threads from both making a meter.
void HeardSink::NoteSoundThread()
{
    if (m_soundThread != 0 || std::this_thread::get_id() == m_playersThread) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_soundMutex);
    if (!m_soundHeldOff) {
        m_soundThread = gettid();
        m_soundHeldOff = std::make_unique<HeldOffMeter>(m_soundThread.load());
    }
}

// How far the time said lies behind the time heard, in recording milliseconds, less the hold-off
// since the player looked at the output. Said 1000 with 1060 heard at rate 1, 50 ms after the look
// and 40 of them held off, is 20 ms behind. The minimum keeps the excuse within the time since the
// look.
double HeardSink::SaidBehindMs(const Note& said, double heardMs, double rate) const
{
    const double sinceLook = SamplesMs(said.heard - said.looked);
    return heardMs - said.time - rate * std::min(sinceLook, HeldBefore(said.heard, sinceLook));
}

bool HeardSink::PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return PumpMainUntil(done, timeout);
}

// A hold that HeldMs excuses. The lock is taken only after the sleep, so that callbacks on other
// threads go on meanwhile.
void HeardSink::HoldMainThread(std::chrono::milliseconds hold)
{
    const auto from = Clock::now();
    std::this_thread::sleep_for(hold);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held.push_back({from, from + hold, hold});
}

// Taken by the device's thread before its next pull, once; a second call before then replaces the
// first.
void HeardSink::HoldDevice(std::chrono::milliseconds hold)
{
    m_deviceHoldMs = hold.count();
}

// Unlike HoldMainThread this puts nothing in m_held, so the stall itself is not excused: the
// player has to cope with it.
void HeardSink::StallMainThread(std::chrono::milliseconds stall)
{
    std::this_thread::sleep_for(stall);
}

void HeardSink::NoteLog::Add(Note note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notes.push_back(std::move(note));
}

size_t HeardSink::NoteLog::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes.size();
}

// Gives a copy, because a note added by another thread may move the stored ones. An index past the
// end throws.
HeardSink::Note HeardSink::NoteLog::operator[](size_t i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notes.at(i);
}

// Matches by the start of the name, so "page " finds the notes of every page. A `since` past the
// end finds none.
std::vector<HeardSink::Note> HeardSink::NoteLog::Named(const std::string& prefix, size_t since) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Note> found;
    std::copy_if(m_notes.begin() + static_cast<std::ptrdiff_t>(std::min(since, m_notes.size())), m_notes.end(),
                 std::back_inserter(found),
                 [&](const Note& note) { return note.what.compare(0, prefix.size(), prefix) == 0; });
    return found;
}

// The callbacks call this with m_mutex held, and the log then takes its own lock inside it; taking
// the two the other way round could deadlock.
void HeardSink::Remember(const std::string& what, DWORD time, size_t bytes)
{
    notes.Add({what, time, m_heard.size(), m_heardAtLook, Clock::now(), bytes,
               std::this_thread::get_id() == m_playersThread});
}

void HeardSink::OnInit(int nResult, BYTE bVideo, DWORD dwTotalTime, const CDocumentPageInfo* pPages, int nPageCount,
                       BYTE bSwf)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        PlayerSink::OnInit(nResult, bVideo, dwTotalTime, pPages, nPageCount, bSwf);
    }
    m_output.Init(kRate, 1);
    m_output.StartPlayout();
}

void HeardSink::OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume)
{
    Took(dwTimeStamp, pPcm, dwLength, wVolume, false);
}

// A test's holds are placed around the reset: one asked of the sound thread before it, one at
// letting go after it, and one armed here for later. Took passes the armed one on with the next
// sound, and HoldIfAsked sleeps it when the sound thread next comes by.
void HeardSink::OnAudioReset()
{
    HoldIfAsked();
    m_output.ResetPcmData();
    NoteLetGo();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_holdAtLetGo.exchange(0)));
    if (m_holdAfterReset != 0) {
        m_holdOnSound = true;
    }
}

void HeardSink::OnAudioInPlace(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume)
{
    HoldIfAsked();
    std::this_thread::sleep_for(std::chrono::milliseconds(m_holdAtLetGo.exchange(0)));
    // Armed before Took, so the replacing sound itself counts as the first sound after the reset.
    m_holdOnSound = m_holdAfterReset != 0;
    Took(dwTimeStamp, pPcm, dwLength, wVolume, true);
}

void HeardSink::Took(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume, bool inPlace)
{
    NoteSoundThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Noted before the output gets the sound, so the note's sample count cannot lie beyond the
        // sound's own start.
        Remember("audio", dwTimeStamp, dwLength);
        PlayerSink::OnAudio(dwTimeStamp, pPcm, dwLength, wVolume);
    }
    if (inPlace) {
        m_output.ReplacePcmData(pPcm, static_cast<int>(dwLength));
        NoteLetGo();
    } else {
        m_output.AddPcmData(pPcm, static_cast<int>(dwLength));
    }
    if (m_holdOnSound.exchange(false)) {
        m_soundThreadHold = m_holdAfterReset.exchange(0);
    }
}

void HeardSink::OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("picture", dwTimeStamp);
    PlayerSink::OnVideo(dwTimeStamp, pData, dwLength, dwWidth, dwHeight);
}

void HeardSink::OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                       const std::string& strPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("page " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnPage(dwTimeStamp, pData, dwLength, dwWidth, dwHeight, strPath);
}

void HeardSink::OnAnnotaion(DWORD dwTimeStamp, const char* szText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("annotation " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnAnnotaion(dwTimeStamp, szText);
}

void HeardSink::OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("layout " + std::to_string(dwTimeStamp), dwTimeStamp);
    PlayerSink::OnLayoutSet(dwTimeStamp, dwLayout);
}

void HeardSink::OnChat(const char* szChat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("chat", 0);
    PlayerSink::OnChat(szChat);
}

void HeardSink::OnSeek(DWORD dwTimeStamp)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Remember("seek", dwTimeStamp);
        PlayerSink::OnSeek(dwTimeStamp);
    }
    if (const int64_t hold = m_holdAtSeek.exchange(0)) {
        m_soundThreadHold = hold;
    }
}

void HeardSink::OnStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Remember("stop", 0);
    PlayerSink::OnStop();
}

int HeardSink::OnGetAudioQueueLen()
{
    return m_output.GetAudioPacketCounts();
}

// Each hold is slept once, by whichever call takes it. The player's thread passes without taking
// it, so the hold stays for the sound thread.
void HeardSink::HoldIfAsked()
{
    if (std::this_thread::get_id() != m_playersThread) {
        if (const int64_t hold = m_soundThreadHold.exchange(0)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        }
    }
}

DWORD HeardSink::OnGetAudioDataSize()
{
    NoteSoundThread();
    HoldIfAsked();
    // The player looks between the device's pulls, so that what it finds
    // taken from the output is what was heard.
    for (;;) {
        // If the count is even and unchanged after both reads, no pull came between them. If a
        // pull starts after 6 was read, the count is 7 at the check, both values are dropped and
        // the next round waits for the pull to end.
        const uint64_t pulls = m_pulls;
        if (pulls % 2 != 0) {
            AwaitThePull(pulls);
            continue;
        }
        const size_t heard = m_heard.size();
        const int queued = m_output.GetAudioDataSize();
        if (m_pulls == pulls) {
            // Kept for the notes that follow, which store it as the point where the output was
            // last looked at.
            m_heardAtLook = heard;
            return static_cast<DWORD>(queued);
        }
    }
}

void HeardSink::NoteLetGo()
{
    // A pull under way may still bring a block of what went.
    const uint64_t pulls = m_pulls;
    if (pulls % 2 != 0) {
        AwaitThePull(pulls);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count is read under the lock, so the list stays in ascending order, as LetGoFrom's
    // search needs.
    m_letGo.push_back(m_heard.size());
}

// The first let-go at or after `from`, or `from` itself if there was none.
size_t HeardSink::LetGoFrom(size_t from) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto after = std::lower_bound(m_letGo.begin(), m_letGo.end(), from);
    return after == m_letGo.end() ? from : *after;
}

// Returns once the count has moved on from `pulls`. It takes m_mutex at its end, so the caller
// must not hold it.
void HeardSink::AwaitThePull(uint64_t pulls)
{
    const Clock::time_point from = Clock::now();
    const pid_t sound = m_soundThread;
    const std::chrono::nanoseconds stoodBefore = PullStood(sound);
    while (m_pulls == pulls) {
        std::this_thread::sleep_for(kAwaitThePull);
    }
    if (std::this_thread::get_id() == m_playersThread) {
        // The player waited on the device and the renderer.
        const Clock::time_point to = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        // PullStood sums several threads, which can be held off at the same time: two held 8 ms
        // each in a wait of 10 add up to 16, but only 10 count.
        m_held.push_back({from, to, std::min<Clock::duration>(to - from, PullStood(sound) - stoodBefore)});
    }
}

// Goes through whole milliseconds and reports a loud one with at least 15 quiet ones since the
// last loud one. The in-between ones neither add to the quiet nor end it. The count starts full,
// so a tone already sounding at `from` is an onset too.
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

// Here a millisecond that is not quiet ends the stretch, even if it is not loud. The sample given
// is the end of the stretch; of equal ones the first is kept, and without any it is 0 ms at
// `from`.
QuietHeard LongestQuiet(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    size_t quiet = 0;
    QuietHeard longest{0, from};
    for (size_t at = from / HeardSink::kSamplesPerMs; (at + 1) * HeardSink::kSamplesPerMs <= std::min(to, samples.size());
         ++at) {
        quiet = Loudness(samples, at) < kQuiet ? quiet + 1 : 0;
        if (static_cast<double>(quiet) > longest.ms) {
            longest = {static_cast<double>(quiet), (at + 1) * HeardSink::kSamplesPerMs};
        }
    }
    return longest;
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
    // 700 Hz has 17.5 cycles in the window, so 17 or 18 are counted: 680 or 720 Hz, and both round
    // to class 3.
    return std::clamp(static_cast<int>(std::lround((hz - 400) / 100)), 0, kMarkPitches - 1);
}

}  // namespace

// Names each onset by its pitch, which repeats every six marks. The order of the marks settles
// which one it is while they follow each other, and the time the player said does so at the start
// and after a jump. `gaps` are the silences from GapSilences; `audio` must be in the order heard,
// as it is searched from the back.
std::vector<HeardMark> HeardMarks(const std::vector<int16_t>& samples, const std::vector<HeardSink::Note>& audio,
                                  const std::vector<std::pair<size_t, size_t>>& gaps)
{
    const auto cutsATone = [&](const std::pair<size_t, size_t>& gap) {
        const size_t cutMs = gap.first / HeardSink::kSamplesPerMs;
        return cutMs > 0 && Loudness(samples, cutMs - 1) >= kLoud;
    };
    // A tone a gap's silence cut goes on right after it.
    const auto goesOnAfterAGap = [&](size_t onset) {
        // The tone may set in up to 1 ms before or 2 ms after the silence ends, as onsets are
        // found in whole milliseconds.
        return std::any_of(gaps.begin(), gaps.end(), [&](const std::pair<size_t, size_t>& gap) {
            return cutsATone(gap) && onset + HeardSink::kSamplesPerMs >= gap.second &&
                   onset <= gap.second + 2 * HeardSink::kSamplesPerMs;
        });
    };
    // Where the tone's pitch is read: after a gap that cut it early.
    const auto pitchFrom = [&](size_t onset) {
        for (const std::pair<size_t, size_t>& gap : gaps) {
            // PitchClass reads from 2 to 27 ms after the onset. A cut 10 ms in would put silence
            // in that window, so the pitch is read from where the tone goes on.
            if (cutsATone(gap) && gap.first >= onset &&
                gap.first <= onset + (2 + kPitchWindowMs) * HeardSink::kSamplesPerMs) {
                return gap.second;
            }
        }
        return onset;
    };
    // The gaps' silence heard between two samples.
    const auto gapsBetween = [&](size_t from, size_t to) {
        size_t silence = 0;
        for (const std::pair<size_t, size_t>& gap : gaps) {
            silence += gap.first >= from && gap.second <= to ? gap.second - gap.first : 0;
        }
        return silence;
    };
    std::vector<HeardMark> marks;
    long last = -1;
    for (size_t onset : ToneOnsets(samples)) {
        if (!marks.empty() && goesOnAfterAGap(onset)) {
            continue;
        }
        const int pitch = PitchClass(samples, pitchFrom(onset));
        // The mark after the last one, heard soon after it.
        if (last >= 0 && (last + 1) % kMarkPitches == pitch &&
            onset - marks.back().sample - gapsBetween(marks.back().sample, onset) <=
                kMarkEveryMs * HeardSink::kSamplesPerMs) {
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
        // The marks of one pitch are three seconds apart. With pitch 2 and 4200 ms said, the
        // candidates are at 1000, 4000 and 7000 ms and so on, and mark 8 at 4000 is taken. The
        // bound lies far enough past the time said that the nearest is among them.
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
    if (i == 0 || i >= marks.size() || !OneAfterTheOther(marks[i - 1], marks[i])) {
        return 0;
    }
    // Half a second of the recording heard in 250 ms gives 2.
    return kMarkEveryMs * HeardSink::kSamplesPerMs / static_cast<double>(marks[i].sample - marks[i - 1].sample);
}

}  // namespace

// Reads the recording's time at a sample by a straight line between the marks around it. A time of
// -1 means it can't be told: before the first mark, from the last one on, between marks that don't
// follow each other, or next to a change of speed.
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
            // A neighbour with rate 0 says nothing and is passed over. Beside a rate of 1, one of
            // 1.1 still counts as the same speed, while 2 leaves the time untold.
            if (rate == 0 || (other != 0 && std::abs(other / rate - 1) > kSameRate)) {
                return {-1, 0};
            }
        }
        return {marks[i - 1].time + rate * static_cast<double>(sample - marks[i - 1].sample) / HeardSink::kSamplesPerMs,
                rate};
    }
    return {-1, 0};
}

// Gives one line for each note that strays from the sound by more than `strays` allows. Sound and
// picture notes whose time can't be told are passed over, and `checked` counts the sound notes
// that were compared, so a caller can see that the test was not empty. An event that was never
// noted adds no fault.
std::vector<std::string> StraysFromTheSound(const HeardSink& sink, const std::vector<HeardMark>& marks,
                                            const std::vector<std::string>& events, size_t& checked,
                                            const HeardStrays& strays)
{
    std::vector<std::string> faults;
    checked = 0;
    for (const HeardSink::Note& note : sink.Notes("audio")) {
        const HeardMoment heard = HeardAt(marks, note.heard);
        // The count goes up inside the condition, after the time is known to be told. The limit is
        // in heard milliseconds and is scaled by the rate to recording time.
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
        // The first picture has none before it, and once the last mark has sounded the distance
        // between pictures is no longer judged.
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
            // Turned into heard milliseconds: 200 ms of the recording at rate 2 are 100 ms late.
            // Hold-off excuses only lateness, never an event that came early.
            const double lateMs = (heard.time - note.time) / heard.rate;
            if (-lateMs > strays.aheadMs || lateMs - sink.HeldBefore(note.heard, lateMs) > strays.eventBehindMs) {
                faults.push_back(event + " came while " + std::to_string(heard.time) + " ms was heard");
            }
        }
    }
    return faults;
}
