// A playback reader's sink that takes everything and keeps only whether
// the reader started with a recording of some length and how many packages
// it handed on, for harnesses that drive readers.
#pragma once

#include <cstddef>
#include <list>

#include "playback/reader/dflv_reader.h"

class CFuzzReaderSink : public IDFlvReaderSink
{
public:
    void OnInit(int result, WORD, WORD, WORD, WORD, DWORD total, const std::list<CDocumentInfo*>*, FlvSoundType,
                FlvVideoCodec) override
    {
        m_started = m_started || (result == RV_OK && total > 0);
    }
    void OnPackage(const std::list<CFlvData>&) override { ++m_packages; }
    void OnStop(DWORD) override {}

    // The reader reported a successful start and the length it read.
    bool Started() const { return m_started; }
    size_t Packages() const { return m_packages; }

private:
    bool m_started = false;
    size_t m_packages = 0;
};
