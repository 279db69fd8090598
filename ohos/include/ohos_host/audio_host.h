// The platform's side of OHAudio, for hosts that stand in for the device.
// Renderers pull 20 ms blocks through their write callback and capturers
// push 20 ms blocks through their read callback, each on its own thread at
// the stream's pace; in on-demand mode nothing runs by itself and a test
// pulls and pushes block by block on its own thread. A renderer writes what
// it plays to the WAV file named by STROVIK_AUDIO_OUT, when set, block by
// block as it plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ohaudio/native_audiostream_base.h"

namespace OhosHost {

void SetAudioOnDemand(bool onDemand);
// While set, generating a renderer fails, as with no output device.
void SetRendererGenerationFails(bool fails);

// Renderers and capturers alive: generated and not released.
int LiveRenderers();
int LiveCapturers();

// One pull of `length` bytes from the newest started renderer, on the
// calling thread: what it played. Empty when none is started.
std::vector<uint8_t> PullRenderer(int32_t length);
// The error and interrupt callbacks of the newest renderer, on the calling
// thread; false when there is no renderer.
bool InjectRendererError(OH_AudioStream_Result error);
bool InjectRendererInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint);

// What capturers deliver: the samples of a 16-bit PCM WAV file (silence
// once it has run out), or a sine tone. A tone of 440 Hz by default.
bool SetCapturerWav(const std::string& path);
void SetCapturerTone(int frequency);
// One 20 ms block from the newest started capturer, on the calling thread;
// false when none is started.
bool PushCapturerBlock();

}  // namespace OhosHost
