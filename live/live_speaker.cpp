/*
 * Holds one unowned factory pointer for the process; installing another replaces it.
 */
#include "live/live_speaker.h"

namespace {

ILiveSpeakerFactory* g_speakerFactory = nullptr;

}  // namespace

void SetLiveSpeakerFactory(ILiveSpeakerFactory* factory)
{
    g_speakerFactory = factory;
}

ILiveSpeakerFactory* GetLiveSpeakerFactory()
{
    return g_speakerFactory;
}
