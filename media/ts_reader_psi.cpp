// Filters and program-specific information of the MPEG-TS reader:
//
//   section = table-id:8 flags:4 length:12 id:16 version:8 number:8 last:8
//             body crc32:32
//   PAT body = *(program-number:16 reserved:3 pmt-pid:13)
//   PMT body = reserved:3 pcr-pid:13 reserved:4 info-length:12 descriptors
//              *(stream-type:8 reserved:3 pid:13 reserved:4 es-info-length:12
//                descriptors)
//   descriptor = tag:8 length:8 bytes
#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/log_wrapper.h"
#include "media/ts_reader.h"
#include "media/ts_util.h"

namespace {

constexpr int kPatTid = 0x00;
constexpr int kPmtTid = 0x02;
constexpr int kPatPid = 0x0000;
constexpr int kSdtPid = 0x0011;
// The three bytes up to and including the section length, which that length does not count.
constexpr int kSectionHeaderSize = 3;
constexpr int kCrcSize = 4;
// table-id, length, id, version, section number, last section number
constexpr int kSectionFixedSize = 8;
constexpr int kRegistrationDescriptor = 0x05;
constexpr int kDescriptorStreamType = 0x06;

// Packs a into the lowest byte, so the result equals what bytestream_get_le32 reads from the same
// four characters in stream order: Tag('H', 'D', 'M', 'V') is 0x564D4448. The BYTE casts keep a
// negative char from spreading its sign into the higher bytes.
constexpr UI32 Tag(char a, char b, char c, char d)
{
    return static_cast<UI32>(static_cast<BYTE>(a)) | static_cast<UI32>(static_cast<BYTE>(b)) << 8 |
           static_cast<UI32>(static_cast<BYTE>(c)) << 16 | static_cast<UI32>(static_cast<BYTE>(d)) << 24;
}

// One byte before end, or -1.
int get8(const BYTE*& p, const BYTE* end)
{
    if (p >= end) {
        return -1;
    }
    return *p++;
}

// A big-endian 16-bit value before end, or -1.
int get16(const BYTE*& p, const BYTE* end)
{
    // On failure p stays where it is, so callers can read a group of fields and test them together
    // afterwards.
    if (p + 1 >= end) {
        return -1;
    }
    const int value = (p[0] << 8) | p[1];
    p += 2;
    return value;
}

// The table id and the body of a section, between its 8-byte header and its
// CRC; false when the section is too short to have them.
bool parse_section_header(const BYTE* section, int section_len, int& tid, const BYTE*& p, const BYTE*& end)
{
    // At least 12 bytes: 8 of header and 4 of CRC. Exactly 12 gives an empty body, with p equal to
    // end.
    if (section_len < kSectionFixedSize + kCrcSize) {
        return false;
    }
    tid = section[0];
    p = section + kSectionFixedSize;
    end = section + section_len - kCrcSize;
    return true;
}

}  // namespace

// A PID holds one filter at a time. A taken PID is refused rather than replaced, so a caller that
// changes its use calls mpegts_close_filter first.
CTSReader::FilterPtr CTSReader::new_filter(int pid, int type)
{
    if (pid < 0 || pid >= kPidCount || m_pids[pid]) {
        return nullptr;
    }
    FilterPtr filter = std::make_shared<Filter>();
    filter->pid = pid;
    filter->type = type;
    m_pids[pid] = filter;
    return filter;
}

CTSReader::FilterPtr CTSReader::open_section_filter(int pid, BOOL check_crc)
{
    FilterPtr filter = new_filter(pid, MPEGTS_SECTION);
    if (filter) {
        // write_section_data dereferences section without a test, so a section filter must not be
        // returned without one.
        filter->section.reset(new SectionFilter);
        filter->section->check_crc = check_crc;
    }
    return filter;
}

CTSReader::PESContext* CTSReader::add_pes_stream(int pid)
{
    const FilterPtr filter = new_filter(pid, MPEGTS_PES);
    if (!filter) {
        return nullptr;
    }
    filter->pes.reset(new PESContext);
    filter->pes->pid = pid;
    // The raw pointer outlives the local filter because m_pids holds a reference too; closing the
    // PID drops that reference.
    return filter->pes.get();
}

void CTSReader::mpegts_close_filter(int pid)
{
    if (pid >= 0 && pid < kPidCount) {
        m_pids[pid] = nullptr;
    }
}

// Gathers one section from successive payload pieces and passes it on when complete. Whatever
// follows is ignored until the next call with is_start, which also discards a section that is
// still half gathered.
void CTSReader::write_section_data(Filter& filter, const BYTE* buf, int buf_size, BOOL is_start)
{
    SectionFilter& sec = *filter.section;
    if (is_start) {
        sec.section_index = 0;
        sec.section_h_size = -1;
        sec.end_of_section_reached = FALSE;
    } else if (sec.end_of_section_reached) {
        return;
    }
    // The clamp keeps the copy inside section_buf; once the buffer is full, len is 0 and nothing
    // more is stored.
    const int len = std::min(buf_size, SectionFilter::kMaxSectionSize - sec.section_index);
    memcpy(sec.section_buf + sec.section_index, buf, static_cast<size_t>(len));
    sec.section_index += len;

    // The length field may be split between pieces, so it is decoded once three bytes are there.
    // Bytes B0 0D in positions 1 and 2 give 13, plus the 3 bytes before the counted part: a
    // section of 16.
    if (sec.section_h_size == -1 && sec.section_index >= kSectionHeaderSize) {
        const int size = (((sec.section_buf[1] & 0x0F) << 8) | sec.section_buf[2]) + kSectionHeaderSize;
        // section_h_size stays -1, so an oversized section is never delivered; the next start
        // clears it.
        if (size > SectionFilter::kMaxSectionSize) {
            return;
        }
        sec.section_h_size = size;
    }
    // The last piece may bring padding past the section, hence the >= and the use of
    // section_h_size, not section_index, for the CRC and the callback.
    if (sec.section_h_size != -1 && sec.section_index >= sec.section_h_size) {
        sec.end_of_section_reached = TRUE;
        const size_t size = static_cast<size_t>(sec.section_h_size);
        if (!sec.check_crc || CTSUtil::CRC(0xFFFFFFFF, sec.section_buf, size) == 0) {
            SectionCallback(filter, sec.section_buf, sec.section_h_size);
        }
    }
}

void CTSReader::SectionCallback(Filter& filter, const BYTE* section, int section_len)
{
    RV_ASSERT_RETURN_VOID(filter.type == MPEGTS_SECTION);
    if (filter.pid == kPatPid) {
        pat_cb(section, section_len);
    } else if (filter.pid != kSdtPid) {
        // Service names are not used: the SDT filter only keeps its PID
        // from being taken for a PES stream.
        pmt_cb(section, section_len);
    }
}

void CTSReader::pat_cb(const BYTE* section, int section_len)
{
    const BYTE* p = nullptr;
    const BYTE* end = nullptr;
    int tid = -1;
    if (!parse_section_header(section, section_len, tid, p, end) || tid != kPatTid) {
        return;
    }
    // Both fields are read before sid is looked at, so skipping an entry still moves on by 4
    // bytes. A 16-byte section has a 4-byte body: one program, then the reads return -1 and the
    // loop ends.
    for (;;) {
        const int sid = get16(p, end);
        const int pmt_pid = get16(p, end);
        if (sid < 0 || pmt_pid < 0) {
            break;
        }
        if (sid == 0) {
            continue;  // the network PID
        }
        // Every PAT restarts the gathering of its programs' tables.
        mpegts_close_filter(pmt_pid & 0x1FFF);
        // The PID had to be freed first, since new_filter refuses a taken one. The CRC is checked,
        // so pmt_cb sees a table only if its checksum holds.
        open_section_filter(pmt_pid & 0x1FFF, TRUE);
    }
}

// Gives each listed stream a PES filter and settles its codec in two steps: from the stream type
// together with the program's registration, then from the stream's own descriptors if the type
// left it open.
void CTSReader::pmt_cb(const BYTE* section, int section_len)
{
    const BYTE* p = nullptr;
    const BYTE* end = nullptr;
    int tid = -1;
    if (!parse_section_header(section, section_len, tid, p, end) || tid != kPmtTid) {
        return;
    }
    const int pcr_pid = get16(p, end);
    const int program_info_length = get16(p, end);
    if (pcr_pid < 0 || program_info_length < 0) {
        return;
    }
    // The upper four bits are reserved, so the length is masked. It is compared before info_end is
    // formed, which keeps that pointer within the body.
    if ((program_info_length & 0xFFF) > end - p) {
        return;
    }
    const BYTE* info_end = p + (program_info_length & 0xFFF);
    UI32 prog_reg_desc = 0;
    while (p + 2 <= info_end) {
        const int tag = *p++;
        const int len = *p++;
        if (len > info_end - p) {
            break;
        }
        // Four bytes are needed for the identifier; if several registrations occur, the last one
        // counts.
        if (tag == kRegistrationDescriptor && len >= 4) {
            // bytestream_get_le32 advances its argument, so it works on a copy and p can still be
            // moved by len.
            const BYTE* value = p;
            prog_reg_desc = CTSUtil::bytestream_get_le32(value);
        }
        p += len;
    }
    // Resumes at the stream list even if a bad descriptor length ended the loop early.
    p = info_end;

    for (;;) {
        const int stream_type = get8(p, end);
        const int pid = get16(p, end);
        const int desc_list_len = get16(p, end);
        if (stream_type < 0 || pid < 0 || desc_list_len < 0) {
            break;
        }
        if ((desc_list_len & 0xFFF) > end - p) {
            break;
        }
        const BYTE* desc_list_end = p + (desc_list_len & 0xFFF);
        const int es_pid = pid & 0x1FFF;
        // A repeated PMT finds the PES context already there and keeps it, so what has been
        // gathered in it is not lost. A PID that holds another kind of filter is closed and opened
        // again for PES.
        const FilterPtr existing = m_pids[es_pid];
        PESContext* pes = existing && existing->pes ? existing->pes.get() : nullptr;
        if (!pes) {
            mpegts_close_filter(es_pid);
            pes = add_pes_stream(es_pid);
        }
        if (!pes) {
            break;
        }
        // Set before the descriptors are parsed, because ff_parse_mpeg2_descriptor tests it.
        pes->stream_type = stream_type;
        mpegts_set_stream_info(*pes, static_cast<UI32>(stream_type), prog_reg_desc);
        while (p < desc_list_end) {
            if (ff_parse_mpeg2_descriptor(*pes, &p, desc_list_end) < 0) {
                break;
            }
        }
        // Skips whatever a malformed descriptor left unread, so that the next entry starts at the
        // right byte.
        p = desc_list_end;
    }
    // Reached even if the stream list broke off early, but not if the section header or program
    // info was rejected.
    m_bPmtSeen = TRUE;
}

// The key is 32 bits wide so that one row type serves stream types, descriptor tags and
// four-character registrations. Returns null if no row matches.
const CTSReader::StreamType* CTSReader::mpegts_find_stream_type(UI32 stream_type, const StreamType* types,
                                                                size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (types[i].stream_type == stream_type) {
            return &types[i];
        }
    }
    return nullptr;
}

// Looks in the general table first, then in the HDMV one if the program is registered so, and last
// in the miscellaneous one. Type 0x82 is thus DTS in an HDMV program and unknown elsewhere, while
// 0x8A is DTS in both.
void CTSReader::mpegts_set_stream_info(PESContext& pes, UI32 stream_type, UI32 prog_reg_desc)
{
    static const StreamType kIsoTypes[] = {
        {0x01, MEDIA_VIDEO, CODEC_MPEG2VIDEO}, {0x02, MEDIA_VIDEO, CODEC_MPEG2VIDEO},
        {0x03, MEDIA_AUDIO, CODEC_MPEG_AUDIO}, {0x04, MEDIA_AUDIO, CODEC_MPEG_AUDIO},
        {0x0F, MEDIA_AUDIO, CODEC_AAC},        {0x10, MEDIA_VIDEO, CODEC_MPEG4},
        {0x11, MEDIA_AUDIO, CODEC_AAC_LATM},   {0x1B, MEDIA_VIDEO, CODEC_H264},
        {0xD1, MEDIA_VIDEO, CODEC_DIRAC},      {0xEA, MEDIA_VIDEO, CODEC_VC1},
    };
    static const StreamType kHdmvTypes[] = {
        {0x80, MEDIA_AUDIO, CODEC_PCM_BLURAY}, {0x81, MEDIA_AUDIO, CODEC_AC3},
        {0x82, MEDIA_AUDIO, CODEC_DTS},        {0x83, MEDIA_AUDIO, CODEC_TRUEHD},
        {0x84, MEDIA_AUDIO, CODEC_EAC3},       {0x90, MEDIA_SUBTITLE, CODEC_PGS},
    };
    static const StreamType kMiscTypes[] = {
        {0x81, MEDIA_AUDIO, CODEC_AC3},
        {0x8A, MEDIA_AUDIO, CODEC_DTS},
    };

    // Clearing the codec lets the descriptors decide again after each PMT. If no row matches, it
    // stays CODEC_NONE and kind keeps its earlier value.
    pes.codec = CODEC_NONE;
    const StreamType* row = mpegts_find_stream_type(stream_type, kIsoTypes, std::size(kIsoTypes));
    if (!row && prog_reg_desc == Tag('H', 'D', 'M', 'V')) {
        row = mpegts_find_stream_type(stream_type, kHdmvTypes, std::size(kHdmvTypes));
        if (row && row->codec == CODEC_TRUEHD) {
            RV_ASSERT(FALSE);
        }
    }
    if (!row) {
        row = mpegts_find_stream_type(stream_type, kMiscTypes, std::size(kMiscTypes));
    }
    if (row) {
        pes.codec = row->codec;
        pes.kind = row->kind;
    }
}

// Reads one descriptor and moves *pp behind it. On -1 *pp is unchanged, so the caller has to leave
// its loop or it would read the same bytes forever.
int CTSReader::ff_parse_mpeg2_descriptor(PESContext& pes, const BYTE** pp, const BYTE* desc_list_end)
{
    static const StreamType kDescriptorTypes[] = {
        {0x6A, MEDIA_AUDIO, CODEC_AC3},      {0x7A, MEDIA_AUDIO, CODEC_EAC3},
        {0x7B, MEDIA_AUDIO, CODEC_DTS},      {0x56, MEDIA_SUBTITLE, CODEC_TELETEXT},
        {0x59, MEDIA_SUBTITLE, CODEC_DVB_SUBTITLE},
    };
    static const StreamType kRegistrationTypes[] = {
        {Tag('d', 'r', 'a', 'c'), MEDIA_VIDEO, CODEC_DIRAC},
        {Tag('A', 'C', '-', '3'), MEDIA_AUDIO, CODEC_AC3},
        {Tag('B', 'S', 'S', 'D'), MEDIA_AUDIO, CODEC_S302M},
    };

    const BYTE* p = *pp;
    const int desc_tag = get8(p, desc_list_end);
    const int desc_len = get8(p, desc_list_end);
    if (desc_tag < 0 || desc_len < 0 || desc_len > desc_list_end - p) {
        return -1;
    }
    const BYTE* desc_end = p + desc_len;
    // Descriptors count only for the stream type that leaves the codec to them, and the first one
    // recognised wins, since codec is then no longer CODEC_NONE.
    if (pes.codec == CODEC_NONE && pes.stream_type == kDescriptorStreamType) {
        const StreamType* row = mpegts_find_stream_type(static_cast<UI32>(desc_tag), kDescriptorTypes,
                                                        std::size(kDescriptorTypes));
        if (!row && desc_tag == kRegistrationDescriptor && desc_len >= 4) {
            // This moves p, which does no harm: the next position comes from desc_end, computed
            // beforehand.
            row = mpegts_find_stream_type(CTSUtil::bytestream_get_le32(p), kRegistrationTypes,
                                          std::size(kRegistrationTypes));
        }
        if (row) {
            pes.codec = row->codec;
            pes.kind = row->kind;
        }
    }
    *pp = desc_end;
    return 0;
}
