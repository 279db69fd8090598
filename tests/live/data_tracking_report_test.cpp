/*
 * Checks the JSON text of FormatDataTrackingReport, once byte for byte and once by parsing it back
 * with cJSON.
 */
#include "live/data_tracking_report.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/json.h"

TEST(DataTrackingReportTest, KeepsTheServiceSpacingAndEscapesItsTexts)
{
    // The spacing is part of the expectation: no space follows the colon after timestamp and id.
    EXPECT_EQ(FormatDataTrackingReport("keepAlive", "c1", 7, 1700000000123LL, "000123"),
              "{\"type\": \"keepAlive\", \"webcastId\": \"c1\", \"userId\": 7, \"timestamp\":1700000000123, "
              "\"id\":\"000123\"}");

    // Ids with quotes or control characters still make one valid object.
    const std::string odd = FormatDataTrackingReport("userJoin", "a\"b\\c\n", -1, 5, "x\"}");
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(odd.c_str()), cJSON_Delete);
    ASSERT_TRUE(json) << odd;
    EXPECT_STREQ(cJSON_GetObjectItem(json.get(), "webcastId")->valuestring, "a\"b\\c\n");
    EXPECT_STREQ(cJSON_GetObjectItem(json.get(), "id")->valuestring, "x\"}");
    // A user id of -1 is written as unsigned 64-bit, 2^64 - 1. The text is searched because
    // cJSON's double cannot hold that number exactly.
    EXPECT_NE(odd.find("\"userId\": 18446744073709551615,"), std::string::npos);
}
