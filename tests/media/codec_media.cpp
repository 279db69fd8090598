/*
 * Turns ffmpeg's FLV and ADTS output into plain vectors. ReadFlvTags walks a file through
 * CFlvReader, and the two functions after it filter its result, so a call to either reads the
 * whole file again. A file that can't be opened, or whose header can't be read, gives an empty
 * result and no error, so callers have to check sizes.
 */
#include "tests/media/codec_media.h"

#include "base/smart_pointer.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"

std::vector<FlvTagRecord> ReadFlvTags(const std::string& path)
{
    std::vector<FlvTagRecord> tags;
    CFlvReader reader;
    CKVFlvHeader header;
    if (reader.Init(path, FALSE, TRUE) != RV_OK || reader.ReadHeader(header) != RV_OK) {
        return tags;
    }
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        const int rv = reader.GetNextTag(tag.ParaInOut());
        if (rv == RV_ERROR_FAILURE) {
            continue; // a damaged tag is skipped
        }
        if (rv != RV_OK || !tag.Get()) {
            break;
        }
        if (tag->GetData()) {
            const std::string body = tag->GetData()->FlattenPackage();
            tags.push_back({static_cast<int>(tag->GetTagType()), tag->GetTimeStampAll(), {body.begin(), body.end()}});
        }
    }
    return tags;
}

std::vector<std::vector<uint8_t>> ReadFlvBodies(const std::string& path, int tagType)
{
    std::vector<std::vector<uint8_t>> bodies;
    for (FlvTagRecord& tag : ReadFlvTags(path)) {
        if (tag.type == tagType) {
            bodies.push_back(std::move(tag.body));
        }
    }
    return bodies;
}

AvcStream ReadAvcStream(const std::string& flvPath)
{
    AvcStream stream;
    for (const FlvTagRecord& tag : ReadFlvTags(flvPath)) {
        // frame type and codec, AVC packet type, composition time, payload
        const std::vector<uint8_t>& body = tag.body;
        // The size test comes before body[0] is read and also covers the five bytes skipped below.
        if (tag.type != TAG_TYPE_VIDEO || body.size() < 5 || (body[0] & 0x0F) != FLV_VIDEO_CODEC_AVC) {
            continue;
        }
        std::vector<uint8_t> payload(body.begin() + 5, body.end());
        if (body[1] == 0) {
            stream.record = payload;
        } else if (body[1] == 1) {
            // A signed 24-bit offset.
            const int32_t composition = static_cast<int32_t>((body[2] << 24) | (body[3] << 16) | (body[4] << 8)) >> 8;
            // The three bytes sit in the top of the word, and the shift back carries the sign: FF
            // FF D8 gives -40.
            stream.units.push_back({(body[0] >> 4) == 1, payload, tag.timeMs, composition});
        }
    }
    return stream;
}

std::vector<std::vector<uint8_t>> SplitAdts(const std::string& stream)
{
    std::vector<std::vector<uint8_t>> frames;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t pos = 0;
    while (pos + 7 <= stream.size() && bytes[pos] == 0xFF && (bytes[pos + 1] & 0xF0) == 0xF0) {
        // The 13-bit length is spread over three bytes: 80 2E 7F gives 0 + 368 + 3 = 371.
        const size_t len = (bytes[pos + 3] & 0x03) << 11 | bytes[pos + 4] << 3 | bytes[pos + 5] >> 5;
        // The length counts the 7-byte header, so a smaller one is damage, and zero would keep the
        // loop in place. A frame cut off by the end is dropped.
        if (len < 7 || pos + len > stream.size()) {
            break;
        }
        frames.emplace_back(bytes + pos, bytes + pos + len);
        pos += len;
    }
    return frames;
}
