/*
 * Checks the reading of FLV script data, a name string followed by an ECMA array, and the refusal
 * of other values. ScriptBody encodes both parts into one stream sized by their GetEncodeLen, and
 * CKVFlvData decodes the result from a package. The name is read before the value, so it is
 * available even when the value is refused.
 */
#include "rtmp/flv_data.h"

#include <gtest/gtest.h>

#include "media/flash_stream.h"
#include "rtmp/amf.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// A script-data body: the name as an AMF string, then the given value.
std::string ScriptBody(const std::string& name, CAmfType& value)
{
    CAmfString text(name, 0);
    CFlashStream stream(text.GetEncodeLen() + value.GetEncodeLen());
    text.Encode(stream);
    value.Encode(stream);
    return stream.GetBuf()->FlattenPackage();
}

}  // namespace

TEST(FlvDataTest, DecodesNameAndValues)
{
    CAmfECMAArray metadata(0);
    metadata.Set("width", 320.0);
    metadata.Set("height", 240.0);
    metadata.Set("encoder", std::string("Lavf59.27.100"));
    CInputPackage body(ScriptBody("onMetaData", metadata));

    CKVFlvData data(body.Get(), TRUE);
    ASSERT_EQ(RV_OK, data.Decode());
    EXPECT_EQ("onMetaData", data.GetName());
    ASSERT_NE(nullptr, data.GetArray());
    std::string name;
    CAmfType* value = nullptr;
    // Members keep the order of the Set calls and count from 0, so index 1 is "height".
    ASSERT_EQ(RV_OK, data.GetArray()->GetKeyValue(1, name, value));
    EXPECT_EQ("height", name);
    EXPECT_EQ(240.0, static_cast<CAmfNumber*>(value)->GetValue());
    // The duplicate was read; the caller's package is untouched.
    EXPECT_EQ(body.Get().GetPackageLength(), ScriptBody("onMetaData", metadata).size());
}

TEST(FlvDataTest, RefusesWhatIsNotAnEcmaArray)
{
    // The object is well formed and carries its 03 marker; it is refused for its type, not for
    // damage.
    CAmfSimpleObject object(1, AMF_OBJECT);
    CInputPackage body(ScriptBody("onMetaData", object));
    CKVFlvData data(body.Get(), FALSE);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, data.Decode());
    EXPECT_EQ("onMetaData", data.GetName());
    EXPECT_EQ(nullptr, data.GetArray());

    LogCapture capture;
    CAmfECMAArray array(0);
    CKVFlvData writer("onMetaData", array);
    CFlashStream stream(16);
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, writer.Encode(stream));
    EXPECT_EQ(0u, writer.GetEncodeLen());
    // Encode and GetEncodeLen account for one assertion each, as the class reads script data but
    // does not write it.
    EXPECT_EQ(2u, CountAssertions(capture, "flv_data.cpp", "FALSE"));
}
