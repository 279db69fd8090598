/*
 * Checks RTMP notify messages, which have an action and parameters but no invoke ID. The main test
 * lets ffmpeg write a short FLV file, cuts out its script tag, decodes it, and compares the video
 * size with what ffprobe reports. The others send a message through encoding and decoding, and
 * show which values stop the decoder and which failures it passes over.
 */
#include "rtmp/pdu/rtmp_notify.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "rtmp/amf.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// The body of the first script tag of an FLV file.
std::string FirstScriptTag(const std::string& file)
{
    // The 9-byte FLV header is followed by a 4-byte previous tag size, so the first tag starts at
    // 13.
    constexpr size_t kFileHeader = 13;
    constexpr size_t kTagHeader = 11;
    constexpr unsigned char kScriptTag = 18;
    size_t offset = kFileHeader;
    while (offset + kTagHeader <= file.size()) {
        const unsigned char* tag = reinterpret_cast<const unsigned char*>(file.data() + offset);
        // The body size is a 24-bit number, high byte first, and does not include the 11-byte tag
        // header.
        const size_t size = (static_cast<size_t>(tag[1]) << 16) | (tag[2] << 8) | tag[3];
        if (tag[0] == kScriptTag) {
            // If the file ends inside the tag, substr returns the shorter rest.
            return file.substr(offset + kTagHeader, size);
        }
        // Four bytes after each body repeat the tag size and have to be skipped too: a body of 100
        // bytes moves the offset by 115.
        offset += kTagHeader + size + 4;
    }
    return std::string();
}

// Goes through the members in order and returns the first number with the wanted name. A missing
// member or one of another type gives -1, which cannot equal an unsigned width or height.
double NumberMember(const CAmfECMAArray& array, const std::string& wanted)
{
    for (DWORD i = 0; i < array.GetArray().size(); ++i) {
        std::string name;
        CAmfType* value = nullptr;
        array.GetKeyValue(i, name, value);
        if (name == wanted && value && value->GetType() == AMF_NUMBER) {
            return static_cast<CAmfNumber*>(value)->GetValue();
        }
    }
    return -1;
}

} // namespace

TEST(RtmpNotifyTest, ScriptTagOfAnFfmpegFlvCarriesTheVideoSize)
{
    TempFolder folder;
    const std::string path = folder / "notify.flv";
    // Needs the ffmpeg and ffprobe programs; if either cannot be run, the test fails here and does
    // not go on.
    ASSERT_TRUE(RunProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=352x288:rate=10", "-t", "1", "-c:v", "flv", path}));
    std::string probed;
    ASSERT_TRUE(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path},
                           &probed));
    unsigned int width = 0;
    unsigned int height = 0;
    // The probe prints a line such as 352,288, and both numbers must be read before they can be
    // compared.
    ASSERT_EQ(2, sscanf(probed.c_str(), "%u,%u", &width, &height)) << probed;

    const std::string body = FirstScriptTag(ReadWholeFile(path));
    ASSERT_FALSE(body.empty());

    CRtmpNotify notify;
    CByteSource source(body);
    EXPECT_EQ(0, notify.Decode(source.Stream()));
    EXPECT_EQ("onMetaData", notify.GetAction());
    ASSERT_NE(nullptr, notify.GetArray());
    // The metadata array is the first parameter, and GetArray is a shortcut to that same object.
    EXPECT_EQ(notify.GetValue(0), notify.GetArray());
    EXPECT_EQ(width, NumberMember(*notify.GetArray(), "width"));
    EXPECT_EQ(height, NumberMember(*notify.GetArray(), "height"));

    // The decoded message writes the same bytes again.
    EXPECT_EQ(body.size(), notify.GetLength());
    EXPECT_EQ(ToHex(body), ToHex(EncodeExactly(notify, notify.GetLength())));
}

TEST(RtmpNotifyTest, StringAndArrayParameters)
{
    CAmfString text("hello", 0);
    CAmfECMAArray* array = new CAmfECMAArray(0);
    array->Set("url", std::string("http://127.0.0.1/"));
    CRtmpNotify sent("onOpenUrl", 1);
    sent.SetParams(new CAmfNull(1));
    sent.SetParams(new CAmfString("hello", 0));
    sent.SetParams(array);
    // The message holds the object it was given and not a copy, so the pointers are equal.
    EXPECT_EQ(array, sent.GetArray());
    const std::string bytes = EncodeExactly(sent, sent.GetLength());

    CRtmpNotify received;
    CByteSource source(bytes);
    EXPECT_EQ(0, received.Decode(source.Stream()));
    EXPECT_EQ("onOpenUrl", received.GetAction());
    // Three parameters are sent and two arrive: the text at index 0 and the array at index 1.
    ASSERT_EQ(2u, received.GetParams().size()) << "the null leaves no parameter";
    EXPECT_EQ("hello", static_cast<CAmfString*>(received.GetValue(0))->GetValue());
    EXPECT_EQ(received.GetValue(1), received.GetArray());
    // An index past the end gives null.
    EXPECT_EQ(nullptr, received.GetValue(2));
    EXPECT_EQ(RTMP_OBJECT_NOTIFY, received.GetType());
}

TEST(RtmpNotifyTest, TopLevelTypedObjectsAndAmf3AreRefused)
{
    LogCapture log;
    for (const char* value : {"10 00 01 43 00 00 09", "11 0C 03 41"}) {
        SCOPED_TRACE(value);
        CRtmpNotify notify;
        // Each body has the action x and a true boolean ahead of the refused value, so one
        // parameter is already stored when decoding stops.
        CByteSource source(Hex("02 00 01 78 01 01 ") + Hex(value));
        EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, notify.Decode(source.Stream()));
        EXPECT_EQ(1u, notify.GetParams().size());
    }
}

TEST(RtmpNotifyTest, ActionFailureDoesNotStopTheParameters)
{
    LogCapture log;
    CRtmpNotify notify;
    // A number marker where the action belongs, then a boolean.
    CByteSource source(Hex("00 01 01"));
    EXPECT_EQ(0, notify.Decode(source.Stream()));
    EXPECT_TRUE(notify.GetAction().empty());
    ASSERT_EQ(1u, notify.GetParams().size());
    EXPECT_EQ(AMF_BOOLEAN, notify.GetValue(0)->GetType());
}
