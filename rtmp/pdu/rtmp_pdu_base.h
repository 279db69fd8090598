// The base of the RTMP message bodies. A message travels as a typed body
// behind chunk headers; each class writes (Encode) and reads (Decode) its
// body through a flash stream and tells its body length and message type.
// Audio and video bodies have no class: they stay raw bytes.
// A received message is reference counted and held through
// CSmartPointer<CRtmpPduBase>; messages built for sending are usually locals.
// Single-threaded: the count takes no lock.
#pragma once

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class CFlashStream;

// Message type codes: the type byte of a full or type-1 chunk header.
enum RtmpObjectType
{
    RTMP_OBJECT_CHUNK_SIZE = 1,
    RTMP_OBJECT_ABORT = 2,
    RTMP_OBJECT_BYTES_READ = 3,
    RTMP_OBJECT_PING = 4,
    RTMP_OBJECT_SERVER_BW = 5,
    RTMP_OBJECT_CLIENT_BW = 6,
    RTMP_OBJECT_AUDIO = 8,
    RTMP_OBJECT_VIDEO = 9,
    RTMP_OBJECT_FLEX_STREAM = 15,
    RTMP_OBJECT_FLEX_SHARED_OBJECT = 16,
    RTMP_OBJECT_FLEX_MESSAGE = 17,
    RTMP_OBJECT_NOTIFY = 18,
    RTMP_OBJECT_SHARED_OBJECT = 19,
    RTMP_OBJECT_INVOKE = 20,
    RTMP_OBJECT_AGGREGATE = 22,
    // No type given.
    RTMP_OBJECT_NONE = 255,
};

class CRtmpPduBase : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CRtmpPduBase() = default;

    virtual int Encode(CFlashStream& stream) = 0;
    virtual int Decode(CFlashStream& stream) = 0;
    // Bytes of body Encode writes.
    virtual DWORD GetLength() const = 0;
    virtual RtmpObjectType GetType() const = 0;
};
