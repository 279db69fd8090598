// One unit demultiplexed from an MPEG transport stream: an H.264 NAL unit
// (consecutive units of one type merged; the tag keeps the size of each, so
// their boundaries survive however the bytes are split into blocks) or one
// audio PES packet. It owns a copy of its bytes. Reference counted without a
// lock: used by one thread at a time.
#pragma once

#include <vector>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

// 0..31: H.264 video, the NAL unit type (1 non-IDR slice, 5 IDR slice,
// 6 SEI, 7 SPS, 8 PPS, ...).
enum TsTagType : int {
    TS_TAG_NALU_SLICE = 1,
    TS_TAG_NALU_IDR = 5,
    TS_TAG_NALU_SEI = 6,
    TS_TAG_NALU_SPS = 7,
    TS_TAG_NALU_PPS = 8,
    TS_TAG_NALU_AUD = 9,
    TS_TAG_NALU_END = 31,
    TS_TAG_MPEG_AUDIO = 32,
    TS_TAG_AAC = 33,
};

class CTsTag : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // 90 kHz time stamp of a PES packet without PTS.
    static constexpr LONGLONG kNoTimeStamp = 0xFFFFFFFF;

    CTsTag();
    // Keeps a duplicate of the unread bytes of data, as one unit.
    CTsTag(TsTagType type, LONGLONG timeStamp, LONGLONG duration, CDataPackage& data);
    ~CTsTag() override;

    TsTagType GetType() const { return m_type; }
    // The PES presentation time stamp in 90 kHz ticks, or kNoTimeStamp.
    LONGLONG GetTimeStamp() const { return m_timeStamp; }
    LONGLONG GetDuration() const { return m_duration; }
    // The tag keeps ownership; null for a default-made tag.
    CDataPackage* GetData() const { return m_data; }
    // The byte count of each unit the data holds, in order.
    const std::vector<DWORD>& GetUnitSizes() const { return m_unitSizes; }

    // Links a duplicate of data's chain behind the tag's bytes as one more
    // unit.
    void AppendData(CDataPackage& data);

private:
    TsTagType m_type;
    LONGLONG m_timeStamp;
    LONGLONG m_duration;
    CDataPackage* m_data;
    std::vector<DWORD> m_unitSizes;
};
