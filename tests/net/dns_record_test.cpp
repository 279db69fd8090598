/*
 * Builds resolver answers by hand, copies them into a record and reads them back as a host entry
 * and through the record's iterator. A test first calls MakeAnswer to link the addrinfo chain,
 * then Fill to copy it and mark the record successful, and only then reads. The cases cover a
 * record not yet filled, an answer with too many addresses, a name too long to keep, and an
 * iterator with nothing behind it.
 */
#include "net/dns_record.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

// Fills records the way the DNS manager does, from hand-made answers.
class CDnsRecordTest : public ::testing::Test
{
protected:
    // An answer of `count` addresses 10.0.x.y, in order.
    void MakeAnswer(size_t count, const char* canonicalName)
    {
        // Both vectors get their full size before the loop because the entries point into them;
        // growing them later could leave ai_addr and ai_next dangling.
        m_addresses.resize(count);
        m_infos.resize(count);
        for (size_t i = 0; i < count; ++i) {
            m_addresses[i] = sockaddr_in{};
            m_addresses[i].sin_family = AF_INET;
            // The sum is made in host order and then converted, so entry 258 becomes 0x0a000102,
            // which is 10.0.1.2.
            m_addresses[i].sin_addr.s_addr = htonl(0x0a000000u + static_cast<uint32_t>(i));
            m_infos[i] = addrinfo{};
            m_infos[i].ai_family = AF_INET;
            m_infos[i].ai_addr = reinterpret_cast<sockaddr*>(&m_addresses[i]);
            m_infos[i].ai_addrlen = sizeof(sockaddr_in);
            m_infos[i].ai_next = i + 1 < count ? &m_infos[i + 1] : nullptr;
        }
        // As with getaddrinfo, only the first entry carries the canonical name. The pointer is
        // stored, not the text, so the caller's string must live until Fill has run.
        if (count > 0) {
            m_infos[0].ai_canonname = const_cast<char*>(canonicalName);
        }
    }

    static void Fill(CDnsRecord* record, const addrinfo* answer)
    {
        record->CopyAddrInfo(answer);
        // Without this state begin() logs a failed assertion and yields INADDR_NONE, even after
        // the copy.
        record->m_State = CDnsRecord::RSV_SUCCESS;
    }

    static const hostent* EntryOf(const CDnsRecord* record) { return record->GetHostEnt(); }

    const addrinfo* Answer() const { return m_infos.empty() ? nullptr : &m_infos[0]; }

    std::vector<sockaddr_in> m_addresses;
    std::vector<addrinfo> m_infos;
};

TEST_F(CDnsRecordTest, OnlyASuccessfulRecordHasAFirstAddress)
{
    CSmartPointer<CDnsRecord> record(new CDnsRecord("example.invalid"));
    LogCapture capture;
    EXPECT_EQ(INADDR_NONE, *record->begin());
    EXPECT_EQ(1u, capture.Count("Assert failed: m_State == RSV_SUCCESS"));
    // Dropping the expected assertion lets the last check prove that reading a filled record logs
    // nothing.
    capture.Clear();

    MakeAnswer(3, "canonical.example");
    Fill(record.Get(), Answer());
    EXPECT_EQ(htonl(0x0a000000u), *record->begin());
    const hostent* entry = EntryOf(record.Get());
    EXPECT_STREQ("canonical.example", entry->h_name);
    EXPECT_EQ(nullptr, entry->h_aliases);
    EXPECT_EQ(AF_INET, entry->h_addrtype);
    EXPECT_EQ(4, entry->h_length);
    EXPECT_EQ(nullptr, entry->h_addr_list[3]);
    EXPECT_EQ(0u, capture.Count("CDnsRecord::"));
}

TEST_F(CDnsRecordTest, AnAnswerTooLargeForTheAreaLosesItsLastAddresses)
{
    // Allocated on the heap so that a write past the area is caught by the
    // address sanitizer.
    CSmartPointer<CDnsRecord> record(new CDnsRecord("many.example"));
    MakeAnswer(1000, "many.example");
    Fill(record.Get(), Answer());

    const hostent* entry = EntryOf(record.Get());
    size_t kept = 0;
    while (entry->h_addr_list[kept] != nullptr) {
        uint32_t address = 0;
        std::memcpy(&address, entry->h_addr_list[kept], sizeof(address));
        // Comparing each address with its index shows that the kept ones are an unbroken run from
        // the start, so only the tail was lost.
        EXPECT_EQ(htonl(0x0a000000u + static_cast<uint32_t>(kept)), address);
        ++kept;
    }
    EXPECT_GT(kept, 100u);
    EXPECT_LT(kept, 1000u);
    EXPECT_STREQ("many.example", entry->h_name);
}

TEST_F(CDnsRecordTest, AnOverlongNameIsDroppedBeforeAnyAddress)
{
    const std::string longName(2100, 'n');
    CSmartPointer<CDnsRecord> record(new CDnsRecord("long.example"));
    MakeAnswer(2, longName.c_str());
    Fill(record.Get(), Answer());
    EXPECT_EQ(nullptr, EntryOf(record.Get())->h_name);
    EXPECT_EQ(htonl(0x0a000000u), *record->begin());

    // A name that leaves 24 bytes after alignment: room for one address
    // pointer, the closing null pointer and one address.
    const std::string nearlyFull(1988, 'n');
    CSmartPointer<CDnsRecord> tight(new CDnsRecord("tight.example"));
    MakeAnswer(5, nearlyFull.c_str());
    Fill(tight.Get(), Answer());
    const hostent* entry = EntryOf(tight.Get());
    // This must be fatal, since the next line would compare a std::string with a null pointer.
    ASSERT_NE(nullptr, entry->h_name);
    EXPECT_EQ(nearlyFull, entry->h_name);
    EXPECT_NE(nullptr, entry->h_addr_list[0]);
    // With 8-byte pointers one address takes 8 + 8 + 4 = 20 of the 24 bytes; two would take 24 + 8
    // = 32.
    EXPECT_EQ(nullptr, entry->h_addr_list[1]);
}

TEST_F(CDnsRecordTest, AnIteratorWithoutEntryIsEmpty)
{
    EXPECT_EQ(INADDR_NONE, *CDnsRecord::iterator());
    EXPECT_EQ(INADDR_NONE, *CDnsRecord::iterator(nullptr));
}
