/*
 * Checks intrusive reference counting: the count kept inside the object, and CSmartPointer, which
 * takes and drops references on it. Objects start at a count of 0 and are deleted when a release
 * brings the count back there. The helper classes count deletions or ends through variables that
 * outlive them, so a test can look after the object is gone. Two tests use several threads to show
 * that no change is lost and that an ended object stays ended.
 */
#include "base/reference_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

namespace {

class CCounted : public CReferenceControlT<CMutexWrapper>
{
public:
    explicit CCounted(int* deletions) : m_deletions(deletions) {}
    ~CCounted() override { ++*m_deletions; }

private:
    int* m_deletions;
};

class ICounted : public IReferenceControl
{
};

// Inherits the counting methods from both bases. The overrides join them, so a call through
// ICounted reaches the counter in CReferenceControlT.
class CCountedImpl : public ICounted, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    explicit CCountedImpl(int* deletions) : m_deletions(deletions) {}
    ~CCountedImpl() override { ++*m_deletions; }
    // The base name is required: an unqualified call would find this override again and recurse
    // without end.
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

private:
    int* m_deletions;
};

// Hands out a new object with one reference taken for the receiver.
void CreateCounted(int* deletions, CCounted*& out)
{
    // A new object has a count of 0, so the reference for the receiver must be added here. The
    // receiver then owns it and must release it.
    out = new CCounted(deletions);
    out->AddReference();
}

}  // namespace

TEST(SmartPointerTest, CopiesShareOneObjectDeletedOnce)
{
    int deletions = 0;
    CCounted* raw = new CCounted(&deletions);
    {
        CSmartPointer<CCounted> first(raw);
        EXPECT_EQ(1u, raw->GetReference());
        {
            CSmartPointer<CCounted> second(first);
            EXPECT_EQ(2u, raw->GetReference());
        }
        EXPECT_EQ(0, deletions);
        // The pointer holds the only reference, so releasing the old object before securing the
        // new one would delete the very object being assigned.
        first = raw;  // self-assignment changes nothing
        EXPECT_EQ(1u, raw->GetReference());
    }
    EXPECT_EQ(1, deletions);
}

TEST(SmartPointerTest, NullAssignmentReleases)
{
    int deletions = 0;
    CSmartPointer<CCounted> pointer(new CCounted(&deletions));
    pointer = nullptr;
    EXPECT_EQ(1, deletions);
    EXPECT_EQ(nullptr, pointer.Get());
}

TEST(SmartPointerTest, InterfacePointersCountVirtually)
{
    int deletions = 0;
    {
        CSmartPointer<ICounted> a(new CCountedImpl(&deletions));
        CSmartPointer<ICounted> b;
        b = a;
        // The object now lives through b alone, and its deletion goes through the interface
        // pointer when b leaves the scope.
        a = nullptr;
        EXPECT_EQ(0, deletions);
    }
    EXPECT_EQ(1, deletions);
}

TEST(SmartPointerTest, ParaOutReleasesAndAdoptsTheCreatedReference)
{
    int deletions = 0;
    CSmartPointer<CCounted> pointer(new CCounted(&deletions));
    // ParaOut first lets go of the held object, hence one deletion, and then exposes the raw slot.
    // Filling the slot adds no reference, so the one taken by CreateCounted is adopted and the
    // count is 1, not 2.
    CCounted*& slot = pointer.ParaOut();
    EXPECT_EQ(1, deletions);
    EXPECT_EQ(nullptr, pointer.Get());
    CreateCounted(&deletions, slot);
    EXPECT_EQ(1u, pointer->GetReference());
    pointer = nullptr;
    EXPECT_EQ(2, deletions);
}

TEST(SmartPointerTest, ArrowOnEmptyLogsAndReturnsNull)
{
    LogCapture capture;
    CSmartPointer<CCounted> empty;
    EXPECT_EQ(nullptr, empty.operator->());
    EXPECT_EQ(nullptr, empty.operator->());
    EXPECT_EQ(2u, capture.Count("Assert failed: m_rawPtr"));
}

TEST(ReferenceControlTest, ReleaseAtZeroWarnsAndDoesNotDelete)
{
    LogCapture capture;
    int deletions = 0;
    // On the stack with a count of 0, so a release has nothing to drop. It must return 0 instead
    // of wrapping round, and must not delete.
    CCounted counted(&deletions);
    EXPECT_EQ(0u, counted.ReleaseReference());
    EXPECT_EQ(0, deletions);
    EXPECT_EQ(1u, capture.Count("level=1,logModule=0,message=[this="));
    EXPECT_EQ(1u, capture.Count("ReleaseReference,wrong value=0"));
}

TEST(ReferenceControlTest, ConcurrentCountingLosesNoChange)
{
    int deletions = 0;
    CSmartPointer<CCounted> shared(new CCounted(&deletions));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                // Eight threads make 160000 pairs of adding and releasing. The outer pointer keeps
                // its own reference throughout, so no copy should ever be the last, and a lost
                // update would show as a final count other than 1.
                CSmartPointer<CCounted> copy(shared.Get());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(1u, shared->GetReference());
    shared = nullptr;
    EXPECT_EQ(1, deletions);
}

// Counts the ends it is told of and keeps the object alive.
class CEndCounted : public CReferenceControlT<CMutexWrapper>
{
public:
    std::atomic<int> ends{0};

protected:
    // Replaces the deletion that otherwise follows the last release, which lets the test keep the
    // object on the stack and read its count after the end.
    void OnReferenceDestory() override { ++ends; }
};

TEST(ReferenceControlTest, TryAddReferenceNeverRevivesAnEndedObject)
{
    CEndCounted counted;
    // A count of 0 is refused even before the first reference, so the first one has to come from
    // AddReference.
    EXPECT_FALSE(counted.TryAddReference());
    counted.AddReference();
    ASSERT_TRUE(counted.TryAddReference());
    EXPECT_EQ(2u, counted.GetReference());
    counted.ReleaseReference();

    // Threads that take and drop references race the last release: the end
    // is reported once and the count stays at 0 afterwards.
    std::atomic<bool> ended{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counted, &ended] {
            while (!ended.load()) {
                // Only a successful try may be paired with a release. The last release may
                // therefore happen here or in the main thread, whichever comes later.
                if (counted.TryAddReference()) {
                    counted.ReleaseReference();
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Drops the reference that kept the object going. From the moment the count reaches 0, every
    // further try has to fail, or the end would be reported more than once.
    counted.ReleaseReference();
    ended = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(1, counted.ends.load());
    EXPECT_EQ(0u, counted.GetReference());
    EXPECT_FALSE(counted.TryAddReference());
}
