/*
 * Builds FLV input byte by byte, without the tag class under test, and drains a reader into plain
 * records that suites can compare. Tags made by FlvTagBytes are joined behind a file header by
 * FlvFileBytes, and ReadTags walks the result until the reader gives a reason to stop.
 */
#include "tests/media/flv_test_util.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"

std::string FlvTagBytes(int type, UI32 timeStamp, const std::string& body, UI32 streamId)
{
    const UI32 size = static_cast<UI32>(body.size());
    const UI32 previous = size + 11;
    // Sizes and times go out big-endian, except that the top byte of the time follows its low 24
    // bits: 0x01020304 becomes 2, 3, 4, 1.
    std::string out = Bytes({type, static_cast<int>(size >> 16 & 0xFF), static_cast<int>(size >> 8 & 0xFF),
                             static_cast<int>(size & 0xFF), static_cast<int>(timeStamp >> 16 & 0xFF),
                             static_cast<int>(timeStamp >> 8 & 0xFF), static_cast<int>(timeStamp & 0xFF),
                             static_cast<int>(timeStamp >> 24), static_cast<int>(streamId >> 16 & 0xFF),
                             static_cast<int>(streamId >> 8 & 0xFF), static_cast<int>(streamId & 0xFF)});
    out += body;
    out += Bytes({static_cast<int>(previous >> 24), static_cast<int>(previous >> 16 & 0xFF),
                  static_cast<int>(previous >> 8 & 0xFF), static_cast<int>(previous & 0xFF)});
    return out;
}

std::string FlvFileBytes(const std::vector<std::string>& tags)
{
    // Flags 5 = audio 4 + video 1, header size 9, then a previous tag size of 0 because no tag
    // comes before the first.
    std::string out = Bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
    for (const std::string& tag : tags) {
        out += tag;
    }
    return out;
}

std::vector<TagRecord> ReadTags(CFlvReader& reader, int* lastRv, int maxCalls)
{
    std::vector<TagRecord> tags;
    int rv = RV_OK;
    for (int calls = 0;; ++calls) {
        if (calls == maxCalls) {
            ADD_FAILURE() << "the reader does not come to an end";
            break;
        }
        CSmartPointer<CKVFlvTag> tag;
        rv = reader.GetNextTag(tag.ParaInOut());
        if (rv == RV_OK && tag.Get()) {
            tags.push_back({static_cast<int>(tag->GetTagType()), tag->GetTimeStampAll(), tag->GetData()->FlattenPackage()});
            continue;
        }
        // RV_OK without a tag also lands here and ends the walk.
        if (rv != RV_ERROR_FAILURE) {
            break;
        }
    }
    if (lastRv) {
        *lastRv = rv;
    }
    return tags;
}
