// Reception of the other speakers' voices on the "webvoice" stream: up to
// two channels, each with its decoder and a queue in sequence order; every
// 40-ms tick decodes one packet per voice, mixes two into one block and
// hands it to the sink while the sink's playout queue is short.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "media/codec/uni_audio_decoder.h"
#include "publish/rtmp_publish.h"
#include "publish/rtp_media_framing.h"

namespace {

// HandleAudio mixes exactly two decoded packets, so raising this limit also needs a mix that takes
// more.
constexpr size_t kMaxChannels = 2;
// Only decides whether a warning is logged; a late packet is still used.
constexpr DWORD kLateGapMs = 300;
// The sink gets another block while it holds this many or fewer: at 3 queued one more is sent, at
// 4 the round stops.
constexpr DWORD kMaxSinkQueue = 3;
constexpr BYTE kSoundFormatAac = 10;

// Sequence numbers are 16-bit and wrap: a is before b when b lies less than
// half the number space ahead of it.
bool SequenceBefore(DWORD a, DWORD b)
{
    // From 65535 to 2 the difference is 3, so 65535 comes before 2. The other way round it is
    // 65533, which is over half the space, so the answer is no.
    const WORD diff = static_cast<WORD>(b - a);
    return diff != 0 && diff < 0x8000;
}

// Keep every packet whose position (from 1) is not a multiple of n.
template <class List, class Release>
void DropEveryNth(List& queue, size_t n, Release release)
{
    // Needs n above zero because of the modulo. With n = 3 and seven packets, the third and sixth
    // go and five stay. The release runs before the erase, while the iterator still gives the
    // packet.
    size_t number = 0;
    for (auto it = queue.begin(); it != queue.end();) {
        if (++number % n == 0) {
            release(*it);
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

// Checks a message from the outside in: sound format against the publisher's codec, then the RTP
// status, then the channel. A packet that fails is dropped before anything is allocated for it.
void CRtmpPublish::OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD)
{
    if (!bAudio) {
        return;
    }
    ++m_dwRecvAudioNum;
    // Packets dropped here do not refresh the channel's receive tick, so channels run into their
    // idle timeout while audio is closed.
    if (m_bCloseAudio) {
        return;
    }
    const DWORD now = get_tick_count();
    RtpVoicePacket packet = ParseVoiceMessage(data.FlattenPackage());
    if (packet.status == RtpVoicePacket::kUnknownFormat) {
        RV_LOG_ERROR_THIS("RTMP Body first byte=" << int(packet.soundByte) << ", unknow audio type="
                          << int(packet.soundFormat));
        return;
    }
    const bool aac = packet.soundFormat == kSoundFormatAac;
    if (aac && !m_bIsAac) {
        RV_LOG_ERROR_THIS("use speex but recv aac rtmp body !!!");
        return;
    }
    if (!aac && m_bIsAac) {
        RV_LOG_ERROR_THIS("use aac but recv speex rtmp body !!!");
        return;
    }
    if (packet.status == RtpVoicePacket::kBadVersion) {
        RV_LOG_ERROR_THIS("error rtp version=" << packet.version);
        return;
    }
    if (packet.status != RtpVoicePacket::kOk) {
        return;
    }
    CAudioChannel* channel = FindOrMakeChannel(packet.channelId, packet.payloadType);
    if (!channel) {
        return;
    }
    if (channel->lastRecvTick + kLateGapMs < now) {
        RV_LOG_WARN_THIS("recv audio diff time is too big channelID:" << channel->channelId << ", DiffTime="
                         << now - channel->lastRecvTick << ", NowRecvTimeStamp=" << now
                         << ", LastRecvAudioTime=" << channel->lastRecvTick);
    }
    // Owned here until PlacePacket, which either queues the packet or deletes it.
    auto* audio = new CAudioData;
    audio->channelId = packet.channelId;
    audio->ssrc = packet.ssrc;
    audio->sequence = packet.sequence;
    audio->timeWord = packet.timeWord;
    audio->recvTick = now;
    audio->frame = std::move(packet.frame);
    audio->level = packet.level;
    // The packet borrows its channel's decoder, so it must not outlive the channel.
    audio->decoder = channel->decoder;
    PlacePacket(*channel, audio);
}

// Returns the channel with this id, or makes one if there is room and the payload type fits the
// codec. The payload type is checked only when a channel is made.
CRtmpPublish::CAudioChannel* CRtmpPublish::FindOrMakeChannel(DWORD channelId, unsigned int payloadType)
{
    for (CAudioChannel* channel : m_channels) {
        if (channel->channelId == channelId) {
            return channel;
        }
    }
    // A third voice is ignored until GetAudioNum removes a channel that has gone idle.
    if (m_channels.size() >= kMaxChannels) {
        RV_LOG_ERROR_THIS("audio channel number >= 2");
        return nullptr;
    }
    const bool speex = payloadType == kRtpPayloadSpeex;
    const bool aac = payloadType == kRtpPayloadAac || payloadType == kRtpPayloadAacAlt;
    // The caller compared the sound format of the message; this compares the RTP payload type, a
    // separate field that may disagree with it.
    if (speex && m_bIsAac) {
        RV_LOG_ERROR_THIS("use aac but recv speex rtp payload !!!");
        return nullptr;
    }
    if (aac && !m_bIsAac) {
        RV_LOG_ERROR_THIS("use speex but recv aac rtp payload !!!");
        return nullptr;
    }
    if (!speex && !aac) {
        RV_LOG_ERROR_THIS("Unknow rtp payload type=" << payloadType);
        return nullptr;
    }
    IUniAudioDecoder* decoder =
        CreateUniAudioDecode(aac ? IUniAudioDecoder::kAac : IUniAudioDecoder::kSpeex,
                             static_cast<int>(m_dwSampleRate), static_cast<int>(m_dwChannels));
    if (!decoder) {
        RV_LOG_ERROR_THIS("CreateUniAudioDecode error");
        return nullptr;
    }
    // Made only after each check has passed, so the early returns have nothing to free. From here
    // on the channel owns the decoder, and ReleaseChannel frees both.
    auto* channel = new CAudioChannel;
    channel->channelId = channelId;
    // Starts the idle and late-packet clocks now, so a new channel is not taken for one that has
    // long been silent.
    channel->lastRecvTick = get_tick_count();
    channel->decoder = decoder;
    m_channels.push_back(channel);
    RV_LOG_INFO_THIS("Create an new audio channel channelID=" << channelId << ",  audio type =" << payloadType);
    return channel;
}

// Takes ownership of the packet. With last number 10, number 11 is appended, 10 is deleted as a
// repeat, 9 is sorted into the queue, and 13 is appended with a warning.
void CRtmpPublish::PlacePacket(CAudioChannel& channel, CAudioData* packet)
{
    const DWORD last = channel.lastSequence;
    DWORD carried = packet->sequence;
    // The first packet, a packet from a new source and the expected next number are appended
    // without further tests. The mask makes 0 the number expected after 65535.
    const bool checked = last != CAudioChannel::kNoSequence && packet->ssrc == channel.lastSsrc &&
                         packet->sequence != ((last + 1) & 0xFFFF);
    if (checked && packet->sequence == last) {
        RV_LOG_WARN_THIS("Repeat Package:channelID=" << channel.channelId << ", rtpSeq=" << packet->sequence
                         << ", lastSeq=" << last);
        delete packet;
        return;
    }
    if (checked && SequenceBefore(packet->sequence, last)) {
        RV_LOG_WARN_THIS("Out of Order:channelID=" << channel.channelId << ", rtpSeq=" << packet->sequence
                         << ", lastSeq=" << last);
        // Finds the first waiting packet that is not before this one: number 6 goes between 5 and
        // 7. A number already waiting is deleted as a duplicate.
        auto it = channel.queue.begin();
        while (it != channel.queue.end() && SequenceBefore((*it)->sequence, packet->sequence)) {
            ++it;
        }
        if (it != channel.queue.end() && (*it)->sequence == packet->sequence) {
            delete packet;
            return;
        }
        channel.queue.insert(it, packet);
        // The newest number waiting is carried on, not the late one. After 6 is sorted into 5, 7,
        // 8 the last number stays 8, so 9 is still the expected next.
        carried = channel.queue.back()->sequence;
    } else {
        // Nothing is queued in place of missing packets; playback goes straight on to the next
        // one.
        if (checked) {
            RV_LOG_WARN_THIS("Lost Package:channelID=" << channel.channelId << ", rtpSeq=" << packet->sequence
                             << ", lastSeq=" << last << ", LostNum="
                             << static_cast<WORD>(packet->sequence - last));
        }
        channel.queue.push_back(packet);
    }
    // The packet is still alive here: the queue holds it, and the branches that deleted it have
    // returned.
    channel.lastSsrc = packet->ssrc;
    channel.lastSequence = carried;
    channel.lastTimeWord = packet->timeWord;
    channel.lastRecvTick = packet->recvTick;
}

// Packets go before the decoder they point to. The caller must take the channel out of m_channels
// itself, as GetAudioNum does.
void CRtmpPublish::ReleaseChannel(CAudioChannel* channel)
{
    for (CAudioData* packet : channel->queue) {
        delete packet;
    }
    DestroyUniAudioDecode(channel->decoder);
    delete channel;
}

// Counts the packets waiting in the channels and, on the way, deletes channels that have been
// silent longer than their idle timeout, along with what they still hold. Do not keep a channel
// pointer across this call.
DWORD CRtmpPublish::GetAudioNum()
{
    const DWORD now = get_tick_count();
    DWORD total = 0;
    for (auto it = m_channels.begin(); it != m_channels.end();) {
        CAudioChannel* channel = *it;
        if (static_cast<DWORD>(channel->lastRecvTick + channel->idleTimeout) < now) {
            RV_LOG_WARN_THIS("Long time no audio data and delete a channel channelID=" << channel->channelId);
            ReleaseChannel(channel);
            it = m_channels.erase(it);
            continue;
        }
        total += static_cast<DWORD>(channel->queue.size());
        ++it;
    }
    return total;
}

// Plays rounds until nothing waits or the sink has enough. The loop ends because each round of
// HandleAudio takes at least one packet when any is waiting.
void CRtmpPublish::PlayOutVoices()
{
    while (GetAudioNum() != 0) {
        // A missing sink counts as a full one. Otherwise HandleAudio would return without taking a
        // packet and the loop would never end.
        const DWORD queued = m_pSink ? static_cast<DWORD>(m_pSink->OnGetAudioQueueLen()) : 0xFFFFFFFF;
        if (queued > kMaxSinkQueue) {
            break;
        }
        HandleAudio();
    }
    // Runs after playout, so only what the sink had no room for is thinned out.
    HandleDrop();
}

// Takes one packet from each channel that has one, decodes them, and passes on the single voice or
// the mix of two. The packets belong to this method once they leave their queues.
void CRtmpPublish::HandleAudio()
{
    if (!m_pSink || m_channels.empty()) {
        return;
    }
    if (m_channels.size() > kMaxChannels) {
        RV_LOG_ERROR_THIS("audio channel is more than 2 !!!!! ");
        return;
    }
    std::vector<CAudioData*> decoded;
    for (CAudioChannel* channel : m_channels) {
        if (channel->queue.empty()) {
            continue;
        }
        CAudioData* packet = channel->queue.front();
        channel->queue.pop_front();
        const int rv = packet->decoder->Decode(reinterpret_cast<unsigned char*>(&packet->frame[0]),
                                               static_cast<int>(packet->frame.size()), packet->pcm,
                                               packet->pcmLen, packet->level);
        // A packet that fails to decode is deleted at once, and its voice sits out this round
        // while the other is played alone.
        if (rv == RV_OK && packet->pcm && packet->pcmLen > 0) {
            decoded.push_back(packet);
        } else {
            RV_LOG_ERROR_THIS("AudioDecodeFrame error");
            delete packet;
        }
    }
    if (decoded.empty()) {
        RV_LOG_WARN_THIS("no audio data...");
    } else if (decoded.size() == 1) {
        m_pSink->OnPublishAudio(decoded[0]->pcm, decoded[0]->pcmLen, decoded[0]->level);
        ++m_dwPostAudioNum;
    } else {
        // The mix spans the first voice; a shorter second one is padded with silence.
        CAudioData* first = decoded[0];
        CAudioData* second = decoded[1];
        std::vector<unsigned char> padded;
        unsigned char* other = second->pcm;
        if (second->pcmLen < first->pcmLen) {
            padded.assign(first->pcmLen, 0);
            memcpy(padded.data(), second->pcm, second->pcmLen);
            other = padded.data();
        }
        // Only the first voice's length is mixed, so with 640 and 960 bytes the last 320 bytes of
        // the second are left out.
        unsigned char* mixed = m_mixer.AudioMix(first->pcm, other, first->pcmLen, 16);
        // Without a mixed block the sink gets nothing this round. The level is taken over 16-bit
        // samples, so 640 bytes count as 320.
        if (mixed) {
            const WORD level = CodecUtil::GetVolumeLevel(reinterpret_cast<short*>(mixed),
                                                         static_cast<int>(first->pcmLen / 2));
            m_pSink->OnPublishAudio(mixed, first->pcmLen, level);
            ++m_dwPostAudioNum;
        }
    }
    // Deleted only now because the sink and the mixer read the packets' PCM above.
    for (CAudioData* packet : decoded) {
        delete packet;
    }
}

// Shortens long queues by dropping packets at even distances, so that no long stretch is lost at
// once. A queue of 60 loses every tenth and keeps 54, 120 loses every fifth and keeps 96, and 210
// loses every third and keeps 140. Up to 50 nothing is dropped.
void CRtmpPublish::HandleDrop()
{
    for (CAudioChannel* channel : m_channels) {
        const size_t before = channel->queue.size();
        const size_t n = before > 200 ? 3 : before > 100 ? 5 : before > 50 ? 10 : 0;
        if (n == 0) {
            continue;
        }
        DropEveryNth(channel->queue, n, [](CAudioData* packet) { delete packet; });
        RV_LOG_WARN_THIS("channel too much and drop channelID:" << channel->channelId << ",  DropBefore=" << before
                         << ",  DropAfter=" << channel->queue.size() << ",  DropPerNum=" << 100.0 / n << "%");
    }
}
