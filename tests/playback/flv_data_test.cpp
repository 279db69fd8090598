/*
 * Checks how playback units and their records are copied, written as bytes and read back. A unit
 * carries either a record or a media payload; Encode writes its fields into a package with enough
 * room and links a media payload behind it, and Decode builds a new unit from such a chain. The
 * later tests do the same for the fuller page and document forms, which have layouts of their own.
 * Expected bytes are spelled out in hex, so a change of layout shows even where a round trip would
 * still succeed.
 */
#include "playback/reader/flv_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "playback/reader/document_info.h"
#include "tests/support/hex.h"

namespace {

// Gives the fields values that differ from the defaults, so that one lost in copying or encoding
// shows.
CPageDataInfo SamplePage()
{
    CPageDataInfo page;
    page.m_dwType = DATA_PAGE;
    page.m_dwID = 7;
    page.m_strInfo = "title";
    page.m_strThumb = "t.jpg";
    page.m_dwHeight = 600;
    page.m_dwWidth = 800;
    page.m_strUrl = "http://u";
    page.m_strText = "p.txt";
    page.m_strPageXml = "<slide/>";
    page.m_bSpeedUp = 1;
    page.m_wStep = 3;
    return page;
}

// A heap package holding the bytes, for units that take theirs over.
CDataPackage* HeapPackage(const std::string& bytes)
{
    // This package only points at the string's bytes, so the duplicate is what may outlive the
    // call.
    CDataPackage source(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                        static_cast<DWORD>(bytes.size()));
    return source.DuplicatePackage();
}

std::string Encoded(const CFlvData& unit, DWORD room)
{
    CDataPackage package(room);
    // Not an ASSERT, whose bare return does not compile in a function that returns a value.
    EXPECT_EQ(RV_OK, unit.Encode(package));
    const std::string bytes = package.FlattenPackage();
    // The bytes were flattened into a string first, as a linked payload is gone after this.
    if (package.GetNext()) {
        package.GetNext()->DestroyPackage();
    }
    return bytes;
}

}  // namespace

TEST(PlaybackFlvDataTest, DataUnitHoldsItsOwnCopyOfEveryField)
{
    CPageDataInfo page = SamplePage();
    CFlvData unit(&page, 1500);
    // Changed after the unit was built; the unit must still show the old address and step 3.
    page.m_strUrl = "changed";
    page.m_wStep = 9;

    EXPECT_EQ(TAG_TYPE_DATA, unit.m_TagType);
    EXPECT_EQ(1, unit.m_wStreamID);
    EXPECT_EQ(1500u, unit.m_dwTimeStamp);
    EXPECT_EQ(nullptr, unit.m_pPackage);
    const CPageDataInfo* copy = dynamic_cast<const CPageDataInfo*>(unit.m_pDataInfo);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ("http://u", copy->m_strUrl);
    EXPECT_EQ("p.txt", copy->m_strText);
    EXPECT_EQ("<slide/>", copy->m_strPageXml);
    EXPECT_EQ(3, copy->m_wStep);
    EXPECT_EQ(1, copy->m_bSpeedUp);
}

TEST(PlaybackFlvDataTest, CopyMakesTheKindItsCodeNames)
{
    // The source is a CASStartData in every row, so the kind of the copy can come only from the
    // type code.
    struct Case
    {
        DWORD type;
        const char* kind;
    } cases[] = {
        {DATA_DOCUMENT, "document"}, {DATA_PAGE, "page"},    {DATA_AS_START, "share"}, {DATA_VIDEO_PARAM, "share"},
        {DATA_PHOTO, "photo"},       {DATA_CACHE, "cache"},  {DATA_AS_STOP, "plain"},  {DATA_LAYOUT, "plain"},
        {DATA_CHAT, "plain"},
    };
    for (const Case& c : cases) {
        CASStartData source;
        source.m_dwType = c.type;
        source.m_dwWidth = 320;
        std::unique_ptr<CDataInfo> copy(CFlvData::CopyDataInfo(&source));
        const char* kind = dynamic_cast<CDocumentDataInfo*>(copy.get())  ? "document"
                           : dynamic_cast<CPageDataInfo*>(copy.get())    ? "page"
                           : dynamic_cast<CASStartData*>(copy.get())     ? "share"
                           : dynamic_cast<CPhotoData*>(copy.get())       ? "photo"
                           : dynamic_cast<CCacheData*>(copy.get())       ? "cache"
                                                                         : "plain";
        EXPECT_STREQ(c.kind, kind) << c.type;
        EXPECT_EQ(c.type, copy->m_dwType);
    }
    // Where code and class agree, the fields beyond the base record are copied too.
    CASStartData share;
    share.m_dwType = DATA_VIDEO_PARAM;
    share.m_dwWidth = 320;
    std::unique_ptr<CDataInfo> copy(CFlvData::CopyDataInfo(&share));
    EXPECT_EQ(320u, static_cast<CASStartData*>(copy.get())->m_dwWidth);
    EXPECT_EQ(nullptr, CFlvData::CopyDataInfo(nullptr));
}

// A decoded record is a plain one whatever its code says; copying it must not
// read fields it does not have.
TEST(PlaybackFlvDataTest, CopyOfDecodedPageRecordKeepsKindFieldsAtDefaults)
{
    const CPageDataInfo page = SamplePage();
    CFlvData sent(&page, 10);
    CDataPackage package(64);
    ASSERT_EQ(RV_OK, sent.Encode(package));
    CFlvData received;
    ASSERT_EQ(RV_OK, received.Decode(package));
    // Compares the exact class; a dynamic_cast to CDataInfo would succeed for a page as well.
    ASSERT_EQ(typeid(CDataInfo), typeid(*received.m_pDataInfo));

    // The code still says page, so the copy is a page, but its source is a plain record: id 7 and
    // "title" carry over, and the thumb, width and step keep their defaults.
    CFlvData copy(received);
    const CPageDataInfo* copied = dynamic_cast<const CPageDataInfo*>(copy.m_pDataInfo);
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ(7u, copied->m_dwID);
    EXPECT_EQ("title", copied->m_strInfo);
    EXPECT_EQ("", copied->m_strThumb);
    EXPECT_EQ(0u, copied->m_dwWidth);
    EXPECT_EQ(0, copied->m_wStep);
}

TEST(PlaybackFlvDataTest, AssignmentReplacesPayloadAndRecord)
{
    CFlvData media(0, TAG_TYPE_AVC_FRAME, 2, *HeapPackage("abc"), FALSE);
    // A second name for the same unit, making this a self-assignment: releasing the payload before
    // copying it would leave nothing to copy.
    const CFlvData& same = media;
    media = same;
    ASSERT_NE(nullptr, media.m_pPackage);
    EXPECT_EQ("abc", media.m_pPackage->FlattenPackage());

    CFlvData copy;
    copy = media;
    EXPECT_EQ("abc", copy.m_pPackage->FlattenPackage());
    // Each unit has a package of its own, so one can go without taking the other's payload.
    EXPECT_NE(media.m_pPackage, copy.m_pPackage);

    CDataInfo layout;
    layout.m_dwType = DATA_LAYOUT;
    CFlvData data(&layout, 5);
    // Assigning an empty unit must clear the old record and the tag, not just leave them in place.
    data = CFlvData();
    EXPECT_EQ(nullptr, data.m_pDataInfo);
    EXPECT_EQ(nullptr, data.m_pPackage);
    EXPECT_EQ(0u, static_cast<DWORD>(data.m_TagType));
}

TEST(PlaybackFlvDataTest, DataUnitSerialisesItsBaseRecord)
{
    CDataInfo chat;
    chat.m_dwType = DATA_CHAT;
    chat.m_dwID = 0x01020304;
    chat.m_strInfo = "hello";
    const CFlvData unit(&chat, 0x0A0B0C0D);
    EXPECT_EQ(16u + 5u, unit.GetLength());
    // Little-endian throughout: time stamp (4 bytes), tag (2) and stream (2), then the record's
    // type (2), id (4), text length (2) and text. That is 8 + 8 fixed bytes and 5 for "hello", 21
    // in all.
    EXPECT_EQ("0d0c0b0a" "1200" "0100" "1200" "04030201" "0500" "68656c6c6f", Hex(Encoded(unit, 64)));

    // Only the base fields of a page travel.
    const CPageDataInfo page = SamplePage();
    const CFlvData pageUnit(&page, 1);
    EXPECT_EQ(16u + page.m_strInfo.size(), pageUnit.GetLength());
    EXPECT_EQ(pageUnit.GetLength(), Encoded(pageUnit, 256).size());

    CDataPackage package(64);
    ASSERT_EQ(RV_OK, unit.Encode(package));
    CFlvData decoded;
    ASSERT_EQ(RV_OK, decoded.Decode(package));
    EXPECT_EQ(0x0A0B0C0Du, decoded.m_dwTimeStamp);
    EXPECT_EQ(TAG_TYPE_DATA, decoded.m_TagType);
    ASSERT_NE(nullptr, decoded.m_pDataInfo);
    EXPECT_EQ(typeid(CDataInfo), typeid(*decoded.m_pDataInfo));
    EXPECT_EQ(static_cast<DWORD>(DATA_CHAT), decoded.m_pDataInfo->m_dwType);
    EXPECT_EQ(0x01020304u, decoded.m_pDataInfo->m_dwID);
    EXPECT_EQ("hello", decoded.m_pDataInfo->m_strInfo);
}

TEST(PlaybackFlvDataTest, MediaUnitsRoundTripTheirTagTypeAndPayload)
{
    const std::string payload(100, 'x');
    for (TagType type : {TAG_TYPE_AUDIO, TAG_TYPE_AVC_CONFIG, TAG_TYPE_AVC_KEY_FRAME, TAG_TYPE_AVC_FRAME}) {
        // A new package in each round, as the unit takes it over.
        const CFlvData unit(77, type, 2, *HeapPackage(payload), FALSE);
        // The length of a media unit counts its 8 header bytes alone. The payload is linked behind
        // rather than written into that room, so the chain holds 8 + 100 = 108 bytes.
        EXPECT_EQ(8u, unit.GetLength());
        CDataPackage package(unit.GetLength());
        ASSERT_EQ(RV_OK, unit.Encode(package));
        EXPECT_EQ(108u, package.GetPackageLength());

        CFlvData decoded;
        ASSERT_EQ(RV_OK, decoded.Decode(package));
        EXPECT_EQ(type, decoded.m_TagType);
        EXPECT_EQ(77u, decoded.m_dwTimeStamp);
        EXPECT_EQ(2, decoded.m_wStreamID);
        ASSERT_NE(nullptr, decoded.m_pPackage);
        EXPECT_EQ(payload, decoded.m_pPackage->FlattenPackage());
        package.GetNext()->DestroyPackage();
    }
}

TEST(PlaybackFlvDataTest, EncodingFailsWithoutRoomAndDecodingFailsOnShortInput)
{
    CDataInfo chat;
    chat.m_dwType = DATA_CHAT;
    chat.m_strInfo = "hello";
    const CFlvData unit(&chat, 1);
    // The unit needs 21 bytes, so 10 hold the header but not the whole record.
    CDataPackage small(10);
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, unit.Encode(small));

    // Time stamp 1 and the tag, ending before the stream id.
    CDataPackage truncated(6, "\x01\x00\x00\x00\x12\x00", CDataPackage::DONT_DELETE, 6);
    CFlvData decoded;
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, decoded.Decode(truncated));

    CDataInfo huge;
    huge.m_strInfo.assign(32767, 'a');
    // The room matches the record's own length, so it is the text that is refused: 32766
    // characters is the longest that encodes.
    CDataPackage room(huge.GetLength());
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, huge.Encode(room));
    huge.m_strInfo.resize(32766);
    CDataPackage fits(huge.GetLength());
    EXPECT_EQ(RV_OK, huge.Encode(fits));
}

TEST(PlaybackFlvDataTest, PageFormRoundTripsWhatTravels)
{
    const CPageDataInfo page = SamplePage();
    // Beyond the base record come "t.jpg" (5), "<slide/>" (8) and 15 fixed bytes: height 4, width
    // 4, two text lengths of 2, speed-up 1 and step 2.
    EXPECT_EQ(page.CDataInfo::GetLength() + 5 + 8 + 15, page.GetLength());
    CDataPackage package(page.GetLength());
    ASSERT_EQ(RV_OK, page.Encode(package));
    EXPECT_EQ(page.GetLength(), package.GetPackageLength());

    CPageDataInfo decoded;
    ASSERT_EQ(RV_OK, decoded.Decode(package));
    EXPECT_EQ(7u, decoded.m_dwID);
    EXPECT_EQ(600u, decoded.m_dwHeight);
    EXPECT_EQ(800u, decoded.m_dwWidth);
    EXPECT_EQ("t.jpg", decoded.m_strThumb);
    EXPECT_EQ("<slide/>", decoded.m_strPageXml);
    EXPECT_EQ(1, decoded.m_bSpeedUp);
    EXPECT_EQ(3, decoded.m_wStep);
    // The sample page sets both of these, but the page form does not carry them.
    EXPECT_EQ("", decoded.m_strUrl);
    EXPECT_EQ("", decoded.m_strText);

    CPageDataInfo bare;
    CDataPackage barePackage(bare.GetLength());
    ASSERT_EQ(RV_OK, bare.Encode(barePackage));
    // type, id, info, height, width, thumb, page XML (00 00), speed-up, step.
    EXPECT_EQ("0000" "00000000" "0000" "00000000" "00000000" "0000" "0000" "00" "0000",
              Hex(barePackage.FlattenPackage()));
}

TEST(PlaybackFlvDataTest, DocumentFormRoundTripsItsPages)
{
    const CDocumentInfo empty(9, "deck", 3);
    // Fixed part: file id 4, type 4, name length 2 and page count 2; then the 4 letters of "deck".
    EXPECT_EQ(12u + 4u, empty.GetLength());
    CDataPackage emptyPackage(empty.GetLength());
    ASSERT_EQ(RV_OK, empty.Encode(emptyPackage));
    EXPECT_EQ("09000000" "03000000" "0400" "6465636b" "0000", Hex(emptyPackage.FlattenPackage()));
    CDocumentInfo decodedEmpty;
    ASSERT_EQ(RV_OK, decodedEmpty.Decode(emptyPackage));
    EXPECT_EQ(0, decodedEmpty.m_wPageNum);
    EXPECT_TRUE(decodedEmpty.m_Pages.empty());

    // A negative type, to show that the sign survives the four bytes.
    CDocumentInfo document(9, "deck", -2);
    document.AddPage(SamplePage());
    CPageDataInfo second = SamplePage();
    second.m_dwID = 8;
    document.AddPage(second);
    EXPECT_EQ(2, document.m_wPageNum);
    CDataPackage package(document.GetLength());
    ASSERT_EQ(RV_OK, document.Encode(package));
    EXPECT_EQ(document.GetLength(), package.GetPackageLength());

    // Cut inside the second page: the first stays, the rest is reported.
    const std::string bytes = package.FlattenPackage();
    // The page form ends with the speed-up byte and the two-byte step, so dropping three bytes
    // leaves the second page without them. The package borrows from `bytes`, which has to outlive
    // it.
    CDataPackage cut(static_cast<DWORD>(bytes.size() - 3), bytes.data(), CDataPackage::DONT_DELETE,
                     static_cast<DWORD>(bytes.size() - 3));
    CDocumentInfo partial;
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, partial.Decode(cut));
    // The count follows the pages actually read, not the 2 written in the form.
    EXPECT_EQ(1, partial.m_wPageNum);
    ASSERT_EQ(1u, partial.m_Pages.size());

    CDocumentInfo decoded;
    ASSERT_EQ(RV_OK, decoded.Decode(package));
    EXPECT_EQ(9u, decoded.m_dwFileID);
    EXPECT_EQ(-2, decoded.m_nType);
    EXPECT_EQ("deck", decoded.m_strName);
    // Stops the test here on a wrong count, before the second page is indexed.
    ASSERT_EQ(2, decoded.m_wPageNum);
    EXPECT_EQ(8u, decoded.m_Pages[1].m_dwID);
    EXPECT_EQ(3, decoded.m_Pages[1].m_wStep);
}
