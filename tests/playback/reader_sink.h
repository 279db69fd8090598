// A reader sink that records what a recorded-session reader reports; it
// runs on the test thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "playback/reader/dflv_reader.h"

struct Unit
{
    DWORD time;
    DWORD type;
    DWORD dataType;
    DWORD id;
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
            const CDataInfo* info = data.m_pDataInfo;
            batch.push_back({data.m_dwTimeStamp, data.m_TagType, info ? info->m_dwType : 0, info ? info->m_dwID : 0,
                             info ? info->m_strInfo : std::string()});
        }
        batches.push_back(batch);
        if (onPackage) {
            onPackage(listData);
        }
    }
    void OnStop(DWORD dwTimeStamp) override
    {
        if (stops.empty()) {
            batchesAtStop = batches.size();
        }
        stops.push_back(dwTimeStamp);
        if (onStop) {
            onStop(dwTimeStamp);
        }
    }
    void OnStatus(int nStatus) override { statuses.push_back(nStatus); }
    void OnDocIndex(const CDocumentPageInfo* /*pInfo*/, DWORD dwCount) override { docIndexCounts.push_back(dwCount); }
    void OnPlay() override { ++plays; }
    int OnGetAudioQueueLen() override { return audioQueue; }

    // The units of batches [fromBatch, toBatch).
    std::vector<Unit> AllUnits(size_t fromBatch = 0, size_t toBatch = std::numeric_limits<size_t>::max()) const
    {
        std::vector<Unit> units;
        for (size_t i = fromBatch; i < std::min(toBatch, batches.size()); ++i) {
            units.insert(units.end(), batches[i].begin(), batches[i].end());
        }
        return units;
    }

    std::vector<std::vector<int>> init;
    std::vector<std::vector<Unit>> batches;
    std::vector<DWORD> stops;
    // The batches that came before the first stop.
    size_t batchesAtStop = 0;
    // What the reader said of itself through OnStatus (a fault's code).
    std::vector<int> statuses;
    std::vector<DWORD> docIndexCounts;
    int plays = 0;
    int audioQueue = 0;
    std::function<void(const std::list<CFlvData>&)> onPackage;
    std::function<void(DWORD)> onStop;
};

