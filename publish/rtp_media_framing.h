// The speaker's media inside RTMP message bodies: an FLV tag header, then a
// 12-byte RTP header (RFC 3550 layout, our own choices of version, payload
// type and time stamp) and, for audio, a private 4-byte extension word.
//
//   aac-audio    = 0xAF rtp(v2, pt 105, X) ext frame
//   speex-audio  = 0xB6 rtp(v3, pt 97, X) ext media-time:32le frame
//   video-frame  = (0x17 | 0x27) 0x01 0x00 0x00 0x00 rtp(v2, pt 98) units
//   video-config = 0x17 0x00 0x00 0x00 0x00 width:16le height:16le
//                  fps-word:16le record-length:16le record
//   ext (sent)   = frame-length:16 level:16       ; level 0 is written as 1
//   ext (read)   = channel-id:4 unused:12 level:16
//   voice        = sound-byte [aac-packet-type] rtp [ext] [time-word:32le] frame
//
// Pure functions: the callers keep the sequence counters and clocks.
#pragma once

#include <string>

#include "base/types.h"

enum : BYTE {
    AUDIO_FRAME_BYTE_AAC = 0xAF,
    AUDIO_FRAME_BYTE_SPEEX = 0xB6,
};

enum : unsigned int {
    kRtpPayloadSpeex = 97,
    kRtpPayloadVideo = 98,
    kRtpPayloadAac = 105,
    kRtpPayloadAacAlt = 106,
};

// The values one audio message carries.
struct RtpAudioFields
{
    bool bIsAac = true;
    DWORD dwSequence = 0;  // the message's number; its low 16 bits are sent
    DWORD dwMediaTime = 0; // ms on the server's time base
    DWORD dwSsrc = 0;
    WORD wLevel = 0;       // 0..9
};

std::string BuildAudioMessage(const RtpAudioFields& fields, const BYTE* frame, DWORD len);
// NAL units behind 4-byte lengths.
std::string BuildVideoFrameMessage(bool bKey, DWORD dwSequence, DWORD dwMediaTime, DWORD dwSsrc, const BYTE* units,
                                   DWORD len);
// An AVC decoder configuration record behind the picture size and frame rate.
std::string BuildVideoConfigMessage(DWORD dwWidth, DWORD dwHeight, DWORD dwFps, const std::string& record);

// One received voice message, read as far as it goes.
struct RtpVoicePacket
{
    enum Status { kOk, kUnknownFormat, kBadVersion, kShort };

    Status status = kShort;
    BYTE soundByte = 0;
    BYTE soundFormat = 0;   // 10 AAC, 11 Speex
    unsigned int version = 0;
    unsigned int payloadType = 0;
    WORD sequence = 0;
    DWORD ssrc = 0;
    DWORD channelId = 0;
    WORD level = 0;
    DWORD timeWord = 0;     // version 3 only
    std::string frame;
};

RtpVoicePacket ParseVoiceMessage(const std::string& body);
