/*
 * Checks how a blob is created, refused, shared and freed. Creation hands back an object holding
 * one reference through an out parameter, and the object and its bytes share one allocation.
 * Whoever holds a reference must release it, and the last release frees both.
 */
#include "base/blob_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

TEST(BlobDataTest, SizeZeroIsRefusedAndLeavesTheOutParameter)
{
    LogCapture capture;
    CBlobData* blob = nullptr;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CBlobData::CreateBlobData(blob, 0, "x"));
    EXPECT_EQ(nullptr, blob);
    EXPECT_EQ(1u, capture.Count("Assert failed: aSize > 0"));
}

TEST(BlobDataTest, CopiesTheSourceBytesBehindTheObject)
{
    CSmartPointer<CBlobData> blob;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(blob.ParaOut(), 5, "hello"));
    ASSERT_NE(nullptr, blob.Get());
    EXPECT_EQ(1u, blob->GetReference());
    EXPECT_EQ(5u, blob->GetSize());
    EXPECT_EQ(0, std::memcmp("hello", blob->GetData(), 5));
    // One allocation: the bytes follow the object.
    EXPECT_EQ(reinterpret_cast<char*>(blob.Get() + 1), blob->GetData());
}

TEST(BlobDataTest, WithoutSourceBytesOnlyTheSizeIsSet)
{
    CSmartPointer<CBlobData> blob;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(blob.ParaOut(), 3000, nullptr));
    EXPECT_EQ(3000u, blob->GetSize());
    std::memset(blob->GetData(), 0xab, blob->GetSize());  // the whole area is ours to write
}

TEST(BlobDataTest, NonNullOutParameterIsOverwrittenWithAnAssertion)
{
    CSmartPointer<CBlobData> first;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(first.ParaOut(), 1, "a"));
    LogCapture capture;
    // A plain copy of the pointer, which takes no reference: when creation overwrites it, first
    // still owns the old blob.
    CBlobData* out = first.Get();
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(out, 1, "b"));
    EXPECT_NE(first.Get(), out);
    EXPECT_EQ(1u, capture.Count("Assert failed: !aDb"));
    // No smart pointer holds the second blob, so its only reference is released by hand.
    out->ReleaseReference();
}

TEST(BlobDataTest, LivesUntilTheLastPackageReleasesIt)
{
    CBlobData* raw = nullptr;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(raw, 4, "abcd"));
    auto* first = new CDataPackage(raw, 0);
    auto* second = new CDataPackage(raw, 0);
    // Creation gave one reference and each package added one, making three; this release leaves
    // the two packages' own. From here on raw is valid only as long as one of them lives.
    EXPECT_EQ(2u, raw->ReleaseReference());  // the creator's reference goes
    delete first;
    EXPECT_EQ(1u, raw->GetReference());
    EXPECT_EQ('a', raw->GetData()[0]);
    delete second;  // frees object and bytes together; ASan reports a leak or double free
}
