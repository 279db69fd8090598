// Makes the library's speaker publisher (CRtmpPublish) for the live player
// facade; the library's start-up installs it with SetLiveSpeakerFactory.
#pragma once

#include "live/live_speaker.h"

// Process-wide, never destroyed.
ILiveSpeakerFactory* RtmpPublishSpeakerFactory();
