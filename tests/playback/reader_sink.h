// A reader sink that records what a recorded-session reader reports; it
// runs on the test thread.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "playback/reader/dflv_reader.h"

struct Unit
{
    DWORD time;
    DWORD type;
    DWORD dataType;
    std::string info;
};

class RecordingSink : public IDFlvReaderSink
{
public:
    void OnInit(int nResult, WORD wAudioNum, WORD wVideoNum, WORD wWidth, WORD wHeight, DWORD dwTotal,
                const std::list<CDocumentInfo*>* /*pDocs*/, FlvSoundType soundType, FlvVideoCodec codec) override
    {
        init.push_back({nResult, wAudioNum, wVideoNum, wWidth, wHeight, static_cast<int>(dwTotal),
                        static_cast<int>(soundType), static_cast<int>(codec)});
    }
    void OnPackage(const std::list<CFlvData>& listData) override
    {
        std::vector<Unit> batch;
        for (const CFlvData& data : listData) {
            batch.push_back({data.m_dwTimeStamp, data.m_TagType, data.m_pDataInfo ? data.m_pDataInfo->m_dwType : 0,
                             data.m_pDataInfo ? data.m_pDataInfo->m_strInfo : std::string()});
        }
        batches.push_back(batch);
        if (onPackage) {
            onPackage(listData);
        }
    }
    void OnStop(DWORD dwTimeStamp) override
    {
        stops.push_back(dwTimeStamp);
        if (onStop) {
            onStop(dwTimeStamp);
        }
    }
    void OnDocIndex(const CDocumentPageInfo* /*pInfo*/, DWORD dwCount) override { docIndexCounts.push_back(dwCount); }
    void OnPlay() override { ++plays; }
    int OnGetAudioQueueLen() override { return audioQueue; }

    std::vector<Unit> AllUnits(size_t fromBatch = 0) const
    {
        std::vector<Unit> units;
        for (size_t i = fromBatch; i < batches.size(); ++i) {
            units.insert(units.end(), batches[i].begin(), batches[i].end());
        }
        return units;
    }

    std::vector<std::vector<int>> init;
    std::vector<std::vector<Unit>> batches;
    std::vector<DWORD> stops;
    std::vector<DWORD> docIndexCounts;
    int plays = 0;
    int audioQueue = 0;
    std::function<void(const std::list<CFlvData>&)> onPackage;
    std::function<void(DWORD)> onStop;
};

