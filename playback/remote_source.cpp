#include "playback/remote_source.h"

CSmartPointer<IRemoteSource> CreateRemoteSource()
{
    // The download into a folder comes with the recording downloader.
    return nullptr;
}
