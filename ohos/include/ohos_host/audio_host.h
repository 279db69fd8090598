// The platform's side of OHAudio, for hosts that stand in for the device.
// Every stream has a thread of its own from its generation to its release,
// and all its callbacks run there, one at a time: renderers pull 20 ms
// blocks through their write callback and capturers push 20 ms blocks
// through their read callback at the stream's pace; in on-demand mode
// nothing runs by itself and a test has the stream's thread pull or push
// block by block. Stopping or releasing a stream waits for a callback in
// progress. A renderer writes what it plays to the WAV file named by
// STROVIK_AUDIO_OUT, when set, block by block as it plays.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ohaudio/native_audiostream_base.h"

namespace OhosHost {

void SetAudioOnDemand(bool onDemand);
// While set, generating a renderer fails, as with no output device.
void SetRendererGenerationFails(bool fails);
// While not AUDIOSTREAM_SUCCESS, a renderer raises this error through its
// error callback as it is released, as a device that fails while it goes.
void SetRendererReleaseError(OH_AudioStream_Result error);

// Renderers and capturers alive: generated and not released.
int LiveRenderers();
int LiveCapturers();

// One pull of `length` bytes from the newest started renderer: what it
// played. Empty when none is started, when the renderer went before the
// pull returned, or when it did not return within a generous time. Where
// asked, how long of the pull the application's write callback took: the
// rest is this host's own.
std::vector<uint8_t> PullRenderer(int32_t length, std::chrono::nanoseconds* inCallback = nullptr);
// The error and interrupt callbacks of the newest renderer, each returning
// once its callbacks returned: false when there is no renderer, or when they
// did not return within a generous time (a callback waiting for its own
// thread never does). The third raises both back to back, as a device that
// loses its output does.
bool InjectRendererError(OH_AudioStream_Result error);
bool InjectRendererInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint);
bool InjectRendererInterruptThenError(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint,
                                      OH_AudioStream_Result error);

// What capturers deliver: the samples of a 16-bit PCM WAV file (silence
// once it has run out), or a sine tone. A tone of 440 Hz by default.
bool SetCapturerWav(const std::string& path);
void SetCapturerTone(int frequency);
// One 20 ms block from the newest started capturer; false when none is
// started.
bool PushCapturerBlock();

// Every setting above back to its default (paced streams, renderers that
// generate and go cleanly, the 440 Hz tone), for the next test of the
// process; live streams go on.
void ResetAudioSettings();

}  // namespace OhosHost
