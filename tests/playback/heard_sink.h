// The recorded-session player heard as the application hears it: a player
// sink whose sound goes into the library's audio output, played by the
// platform's renderer stand-in, which the test pulls in real time (a 20 ms
// block for every 20 ms that passed, as the device would), keeping every
// sample heard. A device plays on while the player's thread is held: the
// blocks due are pulled before the player learns what the output holds or
// hands anything over. Each callback is noted with the samples heard by
// then, so that a test can tell what was heard when it came, and how long
// the machine held the player off meanwhile. 16 kHz mono.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"
#include "tests/playback/player_sink.h"
#include "tests/support/held_off_meter.h"

class HeardSink : public PlayerSink
{
public:
    static constexpr int kRate = 16000;
    static constexpr size_t kSamplesPerMs = kRate / 1000;

    // A callback, the samples heard when it came and when it came. A time
    // said is what the player read when it last asked what the output
    // holds: `looked` is what had been heard then.
    struct Note
    {
        std::string what;
        DWORD time;
        size_t heard;
        size_t looked;
        HeldOffMeter::Clock::time_point at;
    };

    HeardSink();
    ~HeardSink() override;

    // Pulls the blocks the renderer has played since the last pull; a
    // stopped renderer plays nothing meanwhile.
    void PullDue();
    // Runs the main thread (the player) and the renderer until `done`.
    bool PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The renderer plays on while the main thread does nothing.
    void StallMainThread(std::chrono::milliseconds stall);
    // Keeps the main thread (the player's, and the one that pulls the
    // renderer) from running, as a busy machine may: the renderer plays on
    // meanwhile, and the hold counts as held off.
    void HoldMainThread(std::chrono::milliseconds hold);

    // The notes of callbacks whose name begins so, from the `since`th on.
    std::vector<Note> Notes(const std::string& prefix, size_t since = 0) const;

    void OnInit(int nResult, BYTE bVideo, DWORD dwTotalTime, const CDocumentPageInfo* pPages, int nPageCount,
                BYTE bSwf) override;
    void OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume) override;
    void OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight) override;
    void OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                const std::string& strPath) override;
    void OnAnnotaion(DWORD dwTimeStamp, const char* szText) override;
    void OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout) override;
    void OnChat(const char* szChat) override;
    void OnSeek(DWORD dwTimeStamp) override;
    void OnStop() override;
    int OnGetAudioQueueLen() override;
    DWORD OnGetAudioDataSize() override;
    CxAudioOutput* GetAudioOutput() override { return &m_output; }
    void MuteAudio(bool bMute) override { m_output.SetMute(bMute); }
    void OnAudioReset() override { m_output.ResetPcmData(); }

    // How long between `from` and `to` the machine held off the main
    // thread (the player's, which pulls the sound): what the kernel says it
    // stood ready to run without running, as it came back late to the
    // renderer, or what the other threads stood so while it waited on them
    // (on the renderer's as it pulled, on the player's others as it idled
    // between beats); and the holds above. Never what the player slept or
    // was blocked on itself.
    double HeldMs(HeldOffMeter::Clock::time_point from, HeldOffMeter::Clock::time_point to) const;
    // How much of `lateMs` that what was heard at `sample` came late by the
    // machine held the player off: the same, over that stretch before the
    // renderer played the sample.
    double HeldBefore(size_t sample, double lateMs) const;
    // How far the time said in the audio note stood behind `heardMs`, the
    // recording's time heard when the callback came (`rate` milliseconds of
    // it a millisecond), less what the machine held the player off between
    // its look at the output and the callback; negative when ahead.
    double SaidBehindMs(const Note& said, double heardMs, double rate = 1) const;

    // Every sample heard.
    std::vector<int16_t> heard;
    std::vector<Note> notes;

private:
    // A pull of the renderer that came late, and how long of it this thread
    // stood ready to run without running.
    struct LatePull
    {
        HeldOffMeter::Clock::time_point at;
        double heldMs;
    };
    // A hold of the main thread by HoldMainThread.
    struct Hold
    {
        HeldOffMeter::Clock::time_point from;
        HeldOffMeter::Clock::time_point to;
    };
    // A block played: when it was pulled, and the samples heard with it.
    struct PlayedBlock
    {
        HeldOffMeter::Clock::time_point at;
        size_t heard;
    };

    // Tells the meter that this thread waited so long on the others, less
    // what it stood ready to run itself meanwhile (since its run-queue
    // wait stood at `stoodBefore`).
    void WaitedOnOthers(HeldOffMeter::Clock::duration waited, std::chrono::nanoseconds stoodBefore);
    // Notes a callback as it comes, with what the device has played by
    // then.
    void Remember(const std::string& what, DWORD time)
    {
        PullDue();
        notes.push_back({what, time, heard.size(), m_heardAtLook, HeldOffMeter::Clock::now()});
    }

    CxAudioOutput m_output;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_startedAt;
    int64_t m_blocks = 0;
    HeldOffMeter m_heldOff;
    std::vector<LatePull> m_latePulls;
    std::vector<Hold> m_holds;
    std::vector<PlayedBlock> m_playedBlocks;
    // This thread's run-queue wait at the last pull due.
    std::chrono::nanoseconds m_waitedAtPull{};
    // The samples heard when the player last asked what the output holds.
    size_t m_heardAtLook = 0;
};

// Where a tone sets in after at least 30 ms of quiet, in samples, from
// `from` on (the start counts as quiet).
std::vector<size_t> ToneOnsets(const std::vector<int16_t>& samples, size_t from = 0);

// The marks of the "marked" recording (make_recording.py): one every half
// second, a tone at its start, the first at the recording's 23 ms (its
// sound begins one AAC frame late).
constexpr double kMarkEveryMs = 500;
constexpr double kFirstMarkMs = 1024 * 1000.0 / 44100;

// The marks as heard: where each set in and the recording's time it
// stands for. Which mark it is its pitch tells, among those near the time
// the player said it heard then (`audio`: the player's "audio" notes).
struct HeardMark
{
    size_t sample;
    double time;
};
std::vector<HeardMark> HeardMarks(const std::vector<int16_t>& samples, const std::vector<HeardSink::Note>& audio);
// The recording's time heard at `sample`, and the milliseconds of it heard
// a millisecond there, between two marks heard one after the other in the
// recording at the speed of the marks around them; a negative time where
// none brackets it so (a seek, a change of speed).
struct HeardMoment
{
    double time;
    double rate;
};
HeardMoment HeardAt(const std::vector<HeardMark>& marks, size_t sample);
// Whether the samples from `from` to `to` hold no stretch of silence
// longer than `ms`.
bool SoundsThrough(const std::vector<int16_t>& samples, size_t from, size_t to, double ms);

// How far what the player hands over may stray from the sound heard, in
// milliseconds of sound (at speed, that much more of the recording): a time
// said from the sound heard as it came; a picture or an event before its
// sound (SoundTouch's splicing and the marks' edges let the sound stray
// 40 ms); an event after it (50 ms and a sync step) and the longest wait
// for the next picture, each besides what the machine held the player off
// meanwhile.
struct HeardStrays
{
    double saidMs = 50;
    double aheadMs = 40;
    double eventBehindMs = 70;
    double pictureGapMs = 150;
};
// What strays so, judged by the marks heard, of the times said, the
// pictures and the `events` named; `checked` counts the times said that
// the marks bracket.
std::vector<std::string> StraysFromTheSound(const HeardSink& sink, const std::vector<HeardMark>& marks,
                                            const std::vector<std::string>& events, size_t& checked,
                                            const HeardStrays& strays = HeardStrays());
