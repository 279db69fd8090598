/*
 * Reads a transport stream packet by packet and passes each payload to the filter of its PID, as
 * section data or as PES data. Init opens the input, determines the stored packet size and
 * installs the first section filters. Each mpegts_read_packet call then loops through read_packet
 * and handle_packet until m_stop_parse is set or the input gives out. m_ok_filepos, the place
 * where reading resumes, links packet reading, resynchronising, reopening and Finished.
 */
#include "media/ts_reader.h"

#include <cstdio>
#include <vector>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"

namespace {

constexpr char kReadMode[] = "rb";
constexpr BYTE kSyncByte = 0x47;
constexpr int kProbeSize = 8192;
constexpr int kMinProbeSize = 1021;
constexpr int kMaxResyncSize = 65536;
constexpr int kPatPid = 0x0000;
constexpr int kSdtPid = 0x0011;
// Packet sizes as stored: plain, with a 4-byte time code, with 16 FEC bytes.
constexpr int kTsPacketSize = 188;
constexpr int kDvhsPacketSize = 192;
constexpr int kFecPacketSize = 204;

// The highest number of sync bytes that fall into one slot of `size`.
int analyze(const BYTE* buf, int size, int packet_size)
{
    // A slot is an offset modulo the packet size, and with the right size the sync bytes share one
    // slot. In 8192 bytes of 204-byte packets starting at 0, 41 of them land in slot 0; taken
    // modulo 188, each lies 16 slots further on than the last.
    std::vector<int> stat(static_cast<size_t>(packet_size), 0);
    int best = 0;
    // Stops three bytes early because the test reads buf[i + 3].
    for (int i = 0; i < size - 3; ++i) {
        // A 0x47 inside a payload is common, so the transport error bit must also be clear and the
        // adaptation bits non-zero.
        if (buf[i] == kSyncByte && !(buf[i + 1] & 0x80) && (buf[i + 3] & 0x30)) {
            const int count = ++stat[static_cast<size_t>(i % packet_size)];
            best = count > best ? count : best;
        }
    }
    return best;
}

// 188 unless 192 or 204 scores strictly best.
int get_packet_size(const BYTE* buf, int size)
{
    if (size < kMinProbeSize) {
        return kTsPacketSize;
    }
    const int score = analyze(buf, size, kTsPacketSize);
    const int dvhs_score = analyze(buf, size, kDvhsPacketSize);
    const int fec_score = analyze(buf, size, kFecPacketSize);
    if (dvhs_score > score && dvhs_score > fec_score) {
        return kDvhsPacketSize;
    }
    if (fec_score > score && fec_score > dvhs_score) {
        return kFecPacketSize;
    }
    return kTsPacketSize;
}

}  // namespace

CTSReader::CTSReader()
    : m_bMemFile(FALSE),
      m_raw_packet_size(kTsPacketSize),
      m_auto_guess(FALSE),
      m_bFinished(FALSE),
      m_ok_filepos(0),
      m_bPmtSeen(FALSE),
      m_bPesBeforePmt(FALSE),
      m_stop_parse(FALSE)
{
}

CTSReader::~CTSReader()
{
    Close();
}

int CTSReader::OpenInput(BOOL bMemFile, const std::string& name)
{
    m_file = CKVFileFactory::CreateKVFile(bMemFile ? CKVFileFactory::KV_FILE_MEMORY : CKVFileFactory::KV_FILE_BUFFER);
    RV_ASSERT_RETURN(m_file.Get(), RV_ERROR_OUT_OF_MEMORY);
    const int rv = m_file->fopen(name, kReadMode);
    if (RV_FAILED(rv)) {
        // Without a file, mpegts_read_packet returns -1 instead of reading from an input that
        // failed to open.
        m_file = nullptr;
    }
    return rv;
}

int CTSReader::Init(const std::string& strFileName, BOOL bMemFile, BOOL bFinished, DWORD dwFileSize)
{
    m_bMemFile = bMemFile;
    m_bFinished = bFinished;
    // Kept for reopening a growing input; a complete one is never reopened.
    m_strFileName = bMemFile && bFinished ? std::string() : strFileName;
    int rv = OpenInput(bMemFile, strFileName);
    if (RV_FAILED(rv)) {
        return rv;
    }
    if (bFinished && !bMemFile && dwFileSize != 0) {
        m_file->fseek(0, SEEK_END);
        const LONGLONG dwFileLen = m_file->ftell();
        // mpegts_read_header probes from the current position, so the length check has to go back
        // to the start.
        m_file->fseek(0, SEEK_SET);
        if (dwFileLen != dwFileSize) {
            RV_LOG_WARN_THIS("CTSReader::Init,wrong filesize,strFileName=" << strFileName << ",dwFileSize="
                                                                          << dwFileSize << ", dwFileLen=" << dwFileLen
                                                                          << ",bMemFile=" << bMemFile);
            return RV_ERROR_FAILURE;
        }
    }
    rv = mpegts_read_header();
    RV_LOG_INFO_THIS("CTSReader::Init,bMemFile=" << bMemFile << ",rv=" << rv << ",dwFileSize=" << dwFileSize);
    return rv;
}

int CTSReader::mpegts_read_header()
{
    const long pos = static_cast<long>(m_file->ftell());
    std::vector<BYTE> probe(kProbeSize);
    const size_t read = m_file->fread(probe.data(), probe.size());
    // A count above the request, such as a negative error turned into size_t, is taken as nothing
    // read.
    const int len = read > probe.size() ? 0 : static_cast<int>(read);
    if (len < kProbeSize) {
        RV_LOG_WARN_THIS("len=" << len);
    }
    m_raw_packet_size = get_packet_size(probe.data(), len);
    m_file->fseek(pos, SEEK_SET);
    open_section_filter(kSdtPid, TRUE);
    open_section_filter(kPatPid, TRUE);
    // From here on handle_packet may open a PES filter for a PID that no table has named yet.
    m_auto_guess = TRUE;
    m_file->fseek(pos, SEEK_SET);
    return RV_OK;
}

BOOL CTSReader::reopen()
{
    RV_LOG_INFO_THIS("m_ok_filepos=" << m_ok_filepos << ", file pos=" << static_cast<LONGLONG>(m_file->ftell()));
    m_file->fclose();
    m_file->fopen(m_strFileName, kReadMode);
    return SeekResumePoint();
}

BOOL CTSReader::SeekResumePoint()
{
    // The trailing bytes of the last packet may not all be there yet: a
    // memory input refuses a seek past its end, and reading from wherever the
    // position then is would hand out the same packets again.
    if (RV_SUCCEEDED(m_file->fseek(static_cast<long>(m_ok_filepos), SEEK_SET)) &&
        m_file->ftell() == m_ok_filepos) {
        return TRUE;
    }
    // The end normally differs from m_ok_filepos, so the next read_packet call sees the mismatch
    // and tries to reopen again.
    m_file->fseek(0, SEEK_END);
    return FALSE;
}

int CTSReader::read_packet(BYTE* buf)
{
    for (;;) {
        // An incomplete input that was read to its end is opened again, so
        // that what was appended since becomes visible.
        if (!m_bFinished && (m_file->ftell() != m_ok_filepos || m_file->fEof()) && !reopen()) {
            return -2;
        }
        // Marks the packet's start before reading it. If a growing input holds only 100 bytes at
        // 376, the file stands at 476 and this stays 376; the next call notices the difference and
        // reads the packet again from its start.
        m_ok_filepos = m_file->ftell();
        const size_t read = m_file->fread(buf, kTsPacketSize);
        const int len = read > static_cast<size_t>(kTsPacketSize) ? 0 : static_cast<int>(read);
        if (len == 0) {
            return m_bFinished ? -1 : -2;
        }
        if (len < kTsPacketSize) {
            return m_bFinished ? len : -2;
        }
        if (buf[0] == kSyncByte) {
            // Skip the bytes stored beyond the 188; the next packet starts
            // after them even when they have not all arrived yet (a growing
            // input then resumes there).
            BYTE skipped[kFecPacketSize - kTsPacketSize];
            // Reads 0, 4 or 16 bytes for stored sizes of 188, 192 and 204; the array is sized for
            // the largest.
            m_file->fread(skipped, static_cast<size_t>(m_raw_packet_size - kTsPacketSize));
            m_ok_filepos += m_raw_packet_size;
            return 0;
        }
        // On success the position is at a sync byte and the loop reads a packet from there.
        const int rv = mpegts_resync();
        if (rv != 0) {
            return rv;
        }
    }
}

int CTSReader::mpegts_resync()
{
    // The scan restarts at the packet that lacked its sync byte, not after the 188 bytes just
    // read, since the next sync byte may lie among them. Found at i = 7, it moves m_ok_filepos on
    // by 7; when none is found, m_ok_filepos stays.
    m_file->fseek(static_cast<long>(m_ok_filepos), SEEK_SET);
    for (int i = 0; i < kMaxResyncSize; ++i) {
        BYTE c = 0;
        if (m_file->fread(&c, 1) != 1) {
            return -1;
        }
        if (c == kSyncByte) {
            m_ok_filepos += i;
            m_file->fseek(static_cast<long>(m_ok_filepos), SEEK_SET);
            return 0;
        }
    }
    return -1;
}

int CTSReader::handle_packets(TsTagList& tags)
{
    BYTE packet[kTsPacketSize];
    m_stop_parse = FALSE;
    if (!m_bPmtSeen) {
        while (!m_bPmtSeen) {
            const int rv = read_and_handle(packet, tags);
            if (rv != 0) {
                return rv;
            }
            // A PES packet was completed before the program table appeared; return so that the
            // caller gets its tags.
            if (m_stop_parse) {
                return 0;
            }
        }
        if (m_bPesBeforePmt) {
            // What came before the program table is read again with it.
            tags.clear();
            m_file->fseek(0, SEEK_SET);
        }
        m_stop_parse = FALSE;
        for (const FilterPtr& filter : m_pids) {
            if (filter && filter->pes) {
                // Drops half-gathered packets, so bytes read from here on are not appended to
                // them. PESCallback leaves this state at the next packet that starts a unit.
                filter->pes->state = PES_SKIP;
            }
        }
    }
    while (!m_stop_parse) {
        const int rv = read_and_handle(packet, tags);
        if (rv != 0) {
            return rv;
        }
    }
    return 0;
}

int CTSReader::read_and_handle(BYTE* packet, TsTagList& tags)
{
    const int rv = read_packet(packet);
    return rv != 0 ? rv : handle_packet(packet, tags);
}

int CTSReader::handle_packet(const BYTE* packet, TsTagList& tags)
{
    // Thirteen bits, so at most 8191 and always a valid index into m_pids. Bytes 0x41 0x00 give
    // PID 256 with the start flag set.
    const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
    const BOOL is_start = (packet[1] & 0x40) != 0;
    if (!m_pids[pid] && m_auto_guess && is_start) {
        add_pes_stream(pid);
    }
    // Held here, so that a section that closes its own filter cannot free it.
    const FilterPtr filter = m_pids[pid];
    if (!filter) {
        return 0;
    }

    const int cc = packet[3] & 0x0F;
    // The counter has four bits: after 15 comes 0. last_cc is -1 before a filter's first packet,
    // which therefore passes. Only sections use the result; PES data is taken even after a gap.
    const BOOL cc_ok = filter->last_cc < 0 || ((filter->last_cc + 1) & 0x0F) == cc;
    filter->last_cc = cc;

    const int afc = (packet[3] >> 4) & 3;
    // 2 means an adaptation field without payload, and 0 is reserved.
    if (afc == 0 || afc == 2) {
        return 0;
    }
    const BYTE* p = packet + 4;
    const BYTE* end = packet + kTsPacketSize;
    if (afc == 3) {
        // The length byte does not count itself. With p[0] = 7, eight bytes are skipped and 176 of
        // the 184 remain as payload.
        const int adaptation_size = p[0] + 1;
        if (adaptation_size >= end - p) {
            return 0;
        }
        p += adaptation_size;
    }

    if (filter->type == MPEGTS_SECTION) {
        if (is_start) {
            // The pointer field: how many bytes still belong to the previous section. With 3, the
            // new section starts at the fourth byte after it.
            const int len = *p++;
            if (len > end - p) {
                return 0;
            }
            if (len && cc_ok) {
                // The end of the previous section.
                write_section_data(*filter, p, len, FALSE);
                // The completed section may have closed or replaced this PID's filter; the rest of
                // the packet must then not be fed to the old one.
                if (m_pids[pid] != filter) {
                    return 0;
                }
            }
            p += len;
            if (p < end) {
                // Passed on whatever the counter says, because a new section depends on nothing
                // that came before.
                write_section_data(*filter, p, static_cast<int>(end - p), TRUE);
            }
        } else if (cc_ok) {
            write_section_data(*filter, p, static_cast<int>(end - p), FALSE);
        }
        return 0;
    }

    // Tells handle_packets to rewind once the table is known, as this data is being handled
    // without its stream type.
    if (!m_bPmtSeen) {
        m_bPesBeforePmt = TRUE;
    }
    return PESCallback(*filter->pes, p, static_cast<int>(end - p), is_start, tags);
}

int CTSReader::mpegts_read_packet(TsTagList& tags)
{
    if (!m_file.Get()) {
        return -1;
    }
    const int rv = handle_packets(tags);
    // -2 must not flush: the rest of a gathered packet may still arrive.
    if (rv >= 0 || rv == -2) {
        return rv;
    }
    // The input has ended: deliver what is still gathered, one per call.
    for (const FilterPtr& filter : m_pids) {
        PESContext* pes = filter ? filter->pes.get() : nullptr;
        if (pes && pes->state == PES_PAYLOAD && pes->data_index > 0) {
            new_pes_packet(*pes, tags);
            // Keeps this packet from being found again, so repeated calls work through the PIDs in
            // ascending order and finally return the error.
            pes->state = PES_SKIP;
            return 0;
        }
    }
    return rv;
}

void CTSReader::CloseFile()
{
    // Only the input goes. Filters and gathered data stay, so Finished can open the input again
    // and carry on in the middle of a PES packet.
    m_file = nullptr;
}

int CTSReader::Close()
{
    m_file = nullptr;
    for (int pid = 0; pid < kPidCount; ++pid) {
        mpegts_close_filter(pid);
    }
    return RV_OK;
}

int CTSReader::Finished(const std::string& strFileName, BOOL bMemFile, BOOL bFinished)
{
    RV_ASSERT(!m_bFinished);
    // The flag is only ever raised here; passing FALSE switches to another input that is still
    // growing.
    if (bFinished) {
        m_bFinished = TRUE;
    }
    m_bMemFile = bMemFile;
    m_strFileName = strFileName;
    const int rv = OpenInput(bMemFile, strFileName);
    if (RV_SUCCEEDED(rv)) {
        // m_ok_filepos counts from the start of the stream, so the new input must hold the same
        // bytes up to there. A growing input that is still too short is tried again by
        // read_packet.
        SeekResumePoint();
    }
    return rv;
}
