// One FLV tag: an 11-byte header, the body and the trailing previous tag size.
//
//   type:8 (8 audio, 9 video, 18 script) data-size:24 timestamp:24
//   timestamp-ext:8 (bits 24..31) stream-id:24 body previous-tag-size:32
//
// The stream id carries the index of the audio or video stream the tag
// belongs to (0 in a one-stream file); the type byte is taken whole, so a set
// filter bit is refused. The tag owns its body, a package that shares the
// bytes it was decoded from. Reference counted without a lock: its references
// are taken and released on one thread at a time.
#pragma once

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class CFlashStream;

enum TagType : UI32 {
    TAG_TYPE_AUDIO = 8,
    TAG_TYPE_VIDEO = 9,
    TAG_TYPE_DATA = 18,
    // Kinds of a playback unit's video, the FLV video tag header removed.
    TAG_TYPE_AVC_CONFIG = 201,
    TAG_TYPE_AVC_KEY_FRAME = 217,
    TAG_TYPE_AVC_FRAME = 233,
};

// Sound format, the high nibble of an audio body's first byte.
enum FlvSoundType : UI32 {
    FLV_SOUND_PCM = 0,
    FLV_SOUND_ADPCM = 1,
    FLV_SOUND_MP3 = 2,
    FLV_SOUND_PCM_LE = 3,
    FLV_SOUND_NELLYMOSER_16K = 4,
    FLV_SOUND_NELLYMOSER_8K = 5,
    FLV_SOUND_NELLYMOSER = 6,
    FLV_SOUND_G711_ALAW = 7,
    FLV_SOUND_G711_MULAW = 8,
    FLV_SOUND_AAC = 10,
    FLV_SOUND_SPEEX = 11,
    FLV_SOUND_MP3_8K = 14,
    FLV_SOUND_DEVICE_SPECIFIC = 15,
};

enum FlvSoundRate : UI32 {
    FLV_SOUND_RATE_5_5K = 0,
    FLV_SOUND_RATE_11K = 1,
    FLV_SOUND_RATE_22K = 2,
    FLV_SOUND_RATE_44K = 3,
};

// Frame type, the high nibble of a video body's first byte.
enum FlvVideoFrame : UI32 {
    FLV_VIDEO_FRAME_KEY = 1,
    FLV_VIDEO_FRAME_INTER = 2,
    FLV_VIDEO_FRAME_DISPOSABLE = 3,
    FLV_VIDEO_FRAME_GENERATED_KEY = 4,
    FLV_VIDEO_FRAME_INFO = 5,
};

// Codec id, the low nibble of a video body's first byte.
enum FlvVideoCodec : UI32 {
    FLV_VIDEO_CODEC_H263 = 2,
    FLV_VIDEO_CODEC_SCREEN = 3,
    FLV_VIDEO_CODEC_VP6 = 4,
    FLV_VIDEO_CODEC_VP6_ALPHA = 5,
    FLV_VIDEO_CODEC_SCREEN_V2 = 6,
    FLV_VIDEO_CODEC_AVC = 7,
};

// What an AVC payload handed to the H.264 converters holds. Not the AVC
// packet type byte: a key frame (0x17) with packet type 0 is a CONFIG, with
// packet type 1 a KEY_FRAME; an inter frame (0x27) is a FRAME.
enum AVCPackageType : UI32 {
    AVC_PACKAGE_CONFIG = 0,
    AVC_PACKAGE_KEY_FRAME = 1,
    AVC_PACKAGE_FRAME = 2,
};

class CKVFlvTag : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // An empty tag for Decode.
    CKVFlvTag();
    // The body is the unread bytes of data, shared, not copied. A timestamp
    // above 24 bits is split into the field and its extension, overriding
    // byTimeStampExt.
    CKVFlvTag(TagType tagType, UI24 dwTimeStamp, CDataPackage& data, UI24 dwStreamID = 0, UI8 byTimeStampExt = 0);
    ~CKVFlvTag() override;

    // The stream needs room for GetEncodeLen bytes; 10015 without a body.
    int Encode(CFlashStream& stream);
    // Reads the header, and the body too unless bOnlyHeader is set. 10001 for
    // a type other than 8, 9 or 18.
    int Decode(CFlashStream& stream, BOOL bOnlyHeader);
    // Reads the body and the previous tag size; 10001 (the body kept) when
    // that size is not the data size + 11.
    int DecodeNoHeader(CFlashStream& stream);

    UI32 GetEncodeLen() const { return m_dwDataSize + kTagHeaderSize + kPreviousTagSizeLen; }
    UI32 GetEncodeLenNoHeader() const { return m_dwDataSize + kPreviousTagSizeLen; }
    static constexpr UI32 GetTagHeaderSize() { return kTagHeaderSize; }

    TagType GetTagType() const { return m_tagType; }
    UI32 GetDataSize() const { return m_dwDataSize; }
    // The 24-bit field alone.
    UI32 GetTimeStamp() const { return m_dwTimeStamp; }
    UI32 GetStreamID() const { return m_dwStreamID; }
    // Still owned by the tag.
    CDataPackage* GetData() const { return m_data; }

    // The full 32-bit time in milliseconds.
    UI32 GetTimeStampAll() const;
    // Adds offset (modulo 2^32) to the full time.
    void SetTimeStampOffset(UI32 offset);

    // First byte of an audio body: format, rate, sample size, channels.
    static BYTE GetAudioType(FlvSoundType type, FlvSoundRate rate, BOOL b8Bit, BOOL bMono);
    static void AnalyzeAudioType(BYTE byType, FlvSoundType& type, FlvSoundRate& rate, BOOL& b8Bit, BOOL& bMono);
    // First byte of a video body: frame type and codec id.
    static BYTE GetVideoType(FlvVideoFrame frame, FlvVideoCodec codec);
    static void AnalyzeVideoType(BYTE byType, FlvVideoFrame& frame, FlvVideoCodec& codec);

private:
    static constexpr UI32 kTagHeaderSize = 11;
    static constexpr UI32 kPreviousTagSizeLen = 4;

    void DestroyData();

    TagType m_tagType;
    UI32 m_dwDataSize;
    UI32 m_dwTimeStamp;
    UI8 m_byTimeStampExt;
    UI32 m_dwStreamID;
    CDataPackage* m_data;
};
