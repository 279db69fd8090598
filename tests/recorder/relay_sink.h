// A reader sink that keeps everything a relay client hands it, for the
// relay's tests to look at.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "playback/reader/dflv_reader.h"
#include "tests/support/deferred_deletes.h"

class RelaySink : public IDFlvReaderSink
{
public:
    struct Init
    {
        int result = -1;
        WORD audio = 0, video = 0, width = 0, height = 0;
        DWORD total = 0;
        bool docs = false;
        FlvSoundType sound = FLV_SOUND_PCM;
        FlvVideoCodec codec = FLV_VIDEO_CODEC_H263;
    };

    void OnInit(int nResult, WORD wAudioNum, WORD wVideoNum, WORD wWidth, WORD wHeight, DWORD dwTotalTimeStamp,
                const std::list<CDocumentInfo*>* pDocs, FlvSoundType soundType, FlvVideoCodec videoCodec) override
    {
        inits.push_back(
            Init{nResult, wAudioNum, wVideoNum, wWidth, wHeight, dwTotalTimeStamp, pDocs != nullptr, soundType,
                 videoCodec});
    }
    void OnPackage(const std::list<CFlvData>& listData) override
    {
        batchSizes.push_back(listData.size());
        records.insert(records.end(), listData.begin(), listData.end());
    }
    void OnStop(DWORD dwTimeStamp) override { stops.push_back(dwTimeStamp); }
    void OnNewDoc(const CDocumentInfo* pDoc) override { docs.push_back(*pDoc); }
    void OnStatus(int nStatus) override { statuses.push_back(nStatus); }

    // The records of one tag type, in order.
    std::vector<CFlvData> OfType(TagType type) const
    {
        std::vector<CFlvData> found;
        for (const CFlvData& record : records) {
            if (record.m_TagType == type)
                found.push_back(record);
        }
        return found;
    }
    // The event records of one data type, in order.
    std::vector<CFlvData> Events(DWORD dataType) const
    {
        std::vector<CFlvData> found;
        for (const CFlvData& record : records) {
            if (record.m_TagType == TAG_TYPE_DATA && record.m_pDataInfo && record.m_pDataInfo->m_dwType == dataType)
                found.push_back(record);
        }
        return found;
    }

    std::vector<Init> inits;
    std::vector<CFlvData> records;
    std::vector<size_t> batchSizes;
    std::vector<DWORD> stops;
    std::vector<CDocumentInfo> docs;
    std::vector<int> statuses;
};

// Declared before the relay clients of a test, so that it goes after them:
// the requests they release are deleted on later turns of the threads.
struct DeferredDeleteFlush
{
    ~DeferredDeleteFlush()
    {
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }
};
