/*
 * Makes a CRemotePlayback and hands it out as an IRemoteSource.
 */
#include "playback/remote_source.h"

#include "playback/remote_playback.h"

CSmartPointer<IRemoteSource> CreateRemoteSource()
{
    return CSmartPointer<IRemoteSource>(new CRemotePlayback);
}
