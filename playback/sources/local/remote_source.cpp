/*
 * Supplies the remote playback object behind the IRemoteSource interface, held by smart pointer.
 */
#include "playback/sources/local/remote_source.h"

#include "playback/download/remote_playback.h"

CSmartPointer<IRemoteSource> CreateRemoteSource()
{
    return CSmartPointer<IRemoteSource>(new CRemotePlayback);
}
