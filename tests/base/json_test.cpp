/*
 * Builds a small JSON object, prints it without whitespace and parses the text back, checking that
 * quotes survive both ways; each tree and the printed text are released separately.
 */
#include "base/json.h"

#include <gtest/gtest.h>

TEST(JsonTest, BuildsAndParsesThroughTheNamespace)
{
    MorvexLibrary::cJSON* object = cJSON_CreateObject();
    cJSON_AddStringToObject(object, "name", "a \"quoted\" <b>");
    cJSON_AddNumberToObject(object, "n", 3);
    char* text = cJSON_PrintUnformatted(object);
    EXPECT_STREQ(R"({"name":"a \"quoted\" <b>","n":3})", text);

    MorvexLibrary::cJSON* parsed = cJSON_Parse(text);
    ASSERT_NE(nullptr, parsed);
    EXPECT_STREQ("a \"quoted\" <b>", cJSON_GetObjectItem(parsed, "name")->valuestring);
    cJSON_Delete(parsed);
    cJSON_free(text);
    cJSON_Delete(object);
}
