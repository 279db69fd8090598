/*
 * Builds and reads the message bodies that carry RTP-framed media behind an FLV-style tag. The
 * three builders share one scheme: fill a small header buffer on the stack, write tag, header and
 * payload through a little-endian stream into a package sized beforehand, and flatten it to a
 * string. The parser walks the other way with a position that is checked against the body size
 * before each read. The two directions are not mirror images: received AAC has a packet type byte
 * before the RTP header, which the audio builder does not write.
 */
#include "publish/rtp_media_framing.h"

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "rtmp/rtp/rtp_packet.h"

namespace {

using LittleStream = CByteStreamT<CDataPackage, CLittleEndianConvertor>;

constexpr int kRtpHeaderLen = CRTPPacket::RTP_FIXED_HEADER_SIZE;
constexpr int kExtensionLen = 4;
constexpr unsigned int kSpeexClockPerPacket = 960; // 60 ms at 16 kHz
constexpr BYTE kSoundFormatAac = 10;
constexpr BYTE kSoundFormatSpeex = 11;
constexpr BYTE kVideoKeyFrame = 0x17;
constexpr BYTE kVideoInterFrame = 0x27;

// The RTP header (and for audio the extension word) in a zeroed buffer
// large enough for both; returns the header's length.
int WriteRtpHeader(unsigned char (&buffer)[kRtpHeaderLen + kExtensionLen], unsigned int version,
                   unsigned int payloadType, DWORD sequence, DWORD timestamp, DWORD ssrc, const DWORD* extension)
{
    // The packet edits the caller's stack buffer in place, hence the flag that keeps it from being
    // freed.
    CRTPPacket packet(buffer, kRtpHeaderLen, CRTPPacket::RTP_FLAG_DONT_FREE);
    packet.set_version(version);
    packet.set_payload_type(payloadType);
    // The counter wraps at 16 bits: message 65537 goes out as 1.
    packet.set_sequence_number(static_cast<unsigned short>(sequence));
    packet.set_timestamp(timestamp);
    packet.set_sync_source(ssrc);
    if (extension) {
        packet.set_first_audio_packet_len(*extension);
    }
    return packet.get_packet_size();
}

// A failed write yields an empty string, so an empty result from a builder means failure.
std::string Flatten(CDataPackage& package, LittleStream& stream)
{
    return stream.IsGood() ? package.FlattenPackage() : std::string();
}

} // namespace

std::string BuildAudioMessage(const RtpAudioFields& fields, const BYTE* frame, DWORD len)
{
    const DWORD level = fields.wLevel == 0 ? 1 : fields.wLevel;
    // A length of 300 at level 5 gives 0x012C0005; of a longer frame the low 16 bits of the length
    // are kept.
    const DWORD extension = ((len & 0xFFFF) << 16) | level;
    // Speex time counts samples instead of milliseconds: message 10 is stamped 9600. Its media
    // time therefore travels separately, behind the header.
    const DWORD rtpTime = fields.bIsAac ? fields.dwMediaTime : fields.dwSequence * kSpeexClockPerPacket;
    unsigned char header[kRtpHeaderLen + kExtensionLen] = {};
    const int headerLen = WriteRtpHeader(header, fields.bIsAac ? 2 : 3,
                                         fields.bIsAac ? kRtpPayloadAac : kRtpPayloadSpeex, fields.dwSequence,
                                         rtpTime, fields.dwSsrc, &extension);
    // The 4 extra bytes are room for the Speex time word; AAC leaves them unused.
    CDataPackage body(1 + headerLen + 4 + len);
    LittleStream stream(body);
    stream << static_cast<BYTE>(fields.bIsAac ? AUDIO_FRAME_BYTE_AAC : AUDIO_FRAME_BYTE_SPEEX);
    stream.Write(header, headerLen);
    if (!fields.bIsAac) {
        stream << static_cast<unsigned int>(fields.dwMediaTime);
    }
    stream.Write(frame, len);
    return Flatten(body, stream);
}

std::string BuildVideoFrameMessage(bool bKey, DWORD dwSequence, DWORD dwMediaTime, DWORD dwSsrc, const BYTE* units,
                                   DWORD len)
{
    unsigned char header[kRtpHeaderLen + kExtensionLen] = {};
    const int headerLen = WriteRtpHeader(header, 2, kRtpPayloadVideo, dwSequence, dwMediaTime, dwSsrc, nullptr);
    // Packet type 1 marks NAL units, and the three zeros are the composition time.
    const BYTE tag[5] = {bKey ? kVideoKeyFrame : kVideoInterFrame, 1, 0, 0, 0};
    CDataPackage body(sizeof(tag) + headerLen + len);
    LittleStream stream(body);
    stream.Write(tag, sizeof(tag));
    stream.Write(header, headerLen);
    stream.Write(units, len);
    return Flatten(body, stream);
}

std::string BuildVideoConfigMessage(DWORD dwWidth, DWORD dwHeight, DWORD dwFps, const std::string& record)
{
    const BYTE tag[5] = {kVideoKeyFrame, 0, 0, 0, 0};
    CDataPackage body(sizeof(tag) + 8 + record.size());
    LittleStream stream(body);
    stream.Write(tag, sizeof(tag));
    // Each value is cut to 16 bits, so a rate of 15 becomes 0xF00F. Writing the record as a string
    // puts its 16-bit length in front, the fourth word in the 8 bytes reserved above.
    stream << static_cast<unsigned short>(dwWidth) << static_cast<unsigned short>(dwHeight)
           << static_cast<unsigned short>(dwFps | (dwFps << 12)) << record;
    return Flatten(body, stream);
}

// An early return leaves the status at kShort unless another is set, with the fields read so far
// filled in.
RtpVoicePacket ParseVoiceMessage(const std::string& body)
{
    RtpVoicePacket packet;
    size_t pos = 0;
    if (body.empty()) {
        return packet;
    }
    packet.soundByte = static_cast<BYTE>(body[pos++]);
    packet.soundFormat = packet.soundByte >> 4;
    if (packet.soundFormat != kSoundFormatAac && packet.soundFormat != kSoundFormatSpeex) {
        packet.status = RtpVoicePacket::kUnknownFormat;
        return packet;
    }
    if (packet.soundFormat == kSoundFormatAac) {
        // This may step past a one-byte body; the size check below catches that, as 1 is less than
        // 2 + 12.
        ++pos; // the AAC packet type
    }
    if (body.size() < pos + kRtpHeaderLen) {
        return packet;
    }
    unsigned char header[kRtpHeaderLen];
    body.copy(reinterpret_cast<char*>(header), kRtpHeaderLen, pos);
    pos += kRtpHeaderLen;
    CRTPPacket rtp(header, kRtpHeaderLen, CRTPPacket::RTP_FLAG_DONT_FREE);
    packet.version = rtp.get_version();
    packet.payloadType = rtp.get_payload_type();
    packet.sequence = rtp.get_sequence_number();
    packet.ssrc = rtp.get_sync_source();
    if (rtp.get_extension_flag()) {
        if (body.size() < pos + kExtensionLen) {
            return packet;
        }
        unsigned int raw = 0;
        body.copy(reinterpret_cast<char*>(&raw), kExtensionLen, pos);
        pos += kExtensionLen;
        // The word is converted from its wire order before the channel and level are picked out of
        // it.
        const unsigned int word = CRTPPacket::GetExtenFlagFrombuf(raw);
        BYTE channel = 0;
        CRTPPacket::DecodeExtenFlag(word, 2, &channel);
        CRTPPacket::DecodeExtenFlag(word, 1, &packet.level);
        packet.channelId = channel;
    }
    if (packet.version == 3) {
        if (body.size() < pos + 4) {
            return packet;
        }
        CDataPackage word(4, body.data() + pos, CDataPackage::DONT_DELETE, 4);
        LittleStream stream(word);
        unsigned int timeWord = 0;
        stream >> timeWord;
        packet.timeWord = timeWord;
        pos += 4;
    } else if (packet.version != 2) {
        packet.status = RtpVoicePacket::kBadVersion;
        return packet;
    }
    // The checks keep pos within the body; at its very end the frame is empty and the status still
    // kOk.
    packet.frame = body.substr(pos);
    packet.status = RtpVoicePacket::kOk;
    return packet;
}
