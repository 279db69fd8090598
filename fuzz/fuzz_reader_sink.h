// A playback reader's sink that takes everything and keeps nothing, for
// harnesses that drive readers.
#pragma once

#include <list>

#include "playback/reader/dflv_reader.h"

class CFuzzReaderSink : public IDFlvReaderSink
{
public:
    void OnInit(int, WORD, WORD, WORD, WORD, DWORD, const std::list<CDocumentInfo*>*, FlvSoundType,
                FlvVideoCodec) override
    {
    }
    void OnPackage(const std::list<CFlvData>&) override {}
    void OnStop(DWORD) override {}
};
