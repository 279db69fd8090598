#include "base/xml.h"

#include <gtest/gtest.h>

using MorvexLibrary::GetTextSafe;
using MorvexLibrary::TiXmlDocument;
using MorvexLibrary::TiXmlElement;

TEST(XmlTest, GetTextSafe)
{
    TiXmlDocument doc;
    doc.Parse("<r><text>t</text><empty/><nested><child>c</child></nested><mixed><b/>tail</mixed></r>");
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("t", GetTextSafe(root->FirstChildElement("text")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("empty")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("nested")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("mixed")));
    EXPECT_STREQ("", GetTextSafe(root->FirstChildElement("absent")));
}
