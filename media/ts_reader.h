// Demultiplexes an MPEG-2 transport stream held in a file or in memory into
// CTsTag objects: one per H.264 NAL unit (consecutive units of one type
// merged) and one per AAC or MPEG audio PES packet.
//
//   packet  = sync:8 (0x47) flags:3 pid:13 scrambling:2 adaptation:2 cc:4
//             [adaptation-field] [payload]      ; 188 bytes, stored in 188,
//                                               ; 192 (4 before) or 204
//   PSI     = PAT (pid 0) -> PMT pids -> elementary pids and stream types
//   PES     = 00 00 01 stream-id:8 length:16 [header with PTS/DTS] payload
//
// A filter per PID assembles sections (CRC checked) or PES packets. The
// input may still be growing: reading stops at the last whole packet and
// resumes there once more bytes exist. One thread at a time; no locks.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <string>

#include "base/kv_file.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "media/ts_tag.h"

typedef std::list<CSmartPointer<CTsTag>> TsTagList;

class CTSReader
{
public:
    enum { MPEGTS_PES = 0, MPEGTS_SECTION = 1 };

    CTSReader();
    ~CTSReader();
    CTSReader(const CTSReader&) = delete;
    CTSReader& operator=(const CTSReader&) = delete;

    // strFileName is a path, or with bMemFile the stream bytes themselves.
    // bFinished: no more bytes will arrive. A complete file whose length
    // differs from a non-zero dwFileSize gives 10001.
    int Init(const std::string& strFileName, BOOL bMemFile, BOOL bFinished, DWORD dwFileSize);
    // Reads until a PES packet has been completed (its tags appended) or the
    // input ends. 0: call again. -1: a complete input has ended, or sync was
    // lost. -2: an incomplete input has no further whole packet yet. A
    // positive count: a complete input ended in a partial packet of that many
    // bytes. After the end, each call flushes one pending PES packet and
    // returns 0, until none is left.
    int mpegts_read_packet(TsTagList& tags);
    void CloseFile();
    int Close();
    // A growing input has been completed (or grown, in memory): reopens it
    // by its new name and goes on after the last whole packet.
    int Finished(const std::string& strFileName, BOOL bMemFile, BOOL bFinished);

private:
    struct SectionFilter
    {
        static constexpr int kMaxSectionSize = 4096;
        BYTE section_buf[kMaxSectionSize];
        int section_index = 0;
        int section_h_size = -1;
        BOOL check_crc = TRUE;
        BOOL end_of_section_reached = FALSE;
    };

    enum MediaKind { MEDIA_VIDEO, MEDIA_AUDIO, MEDIA_SUBTITLE };
    enum Codec {
        CODEC_NONE,
        CODEC_MPEG2VIDEO,
        CODEC_MPEG_AUDIO,
        CODEC_AAC,
        CODEC_MPEG4,
        CODEC_AAC_LATM,
        CODEC_H264,
        CODEC_DIRAC,
        CODEC_VC1,
        CODEC_PCM_BLURAY,
        CODEC_AC3,
        CODEC_DTS,
        CODEC_TRUEHD,
        CODEC_EAC3,
        CODEC_PGS,
        CODEC_TELETEXT,
        CODEC_DVB_SUBTITLE,
        CODEC_S302M,
    };
    struct StreamType
    {
        UI32 stream_type;
        MediaKind kind;
        Codec codec;
    };

    enum PesState { PES_HEADER, PES_HEADER_FIXED, PES_HEADER_REST, PES_PAYLOAD, PES_SKIP };
    struct PESContext
    {
        static constexpr int kMaxHeaderSize = 9 + 255;
        int pid = 0;
        int stream_type = -1;  // until a program table names it
        PesState state = PES_HEADER;
        Codec codec = CODEC_NONE;
        MediaKind kind = MEDIA_VIDEO;
        int data_index = 0;
        int total_size = 0;
        int pes_header_size = 0;
        LONGLONG pts = CTsTag::kNoTimeStamp;
        LONGLONG dts = CTsTag::kNoTimeStamp;
        BYTE header[kMaxHeaderSize];
        std::unique_ptr<BYTE[]> buffer;
        int buffer_size = 0;  // grows up to total_size as payload arrives
    };

    struct Filter
    {
        int pid;
        int last_cc = -1;
        int type;
        std::unique_ptr<SectionFilter> section;
        std::unique_ptr<PESContext> pes;
    };
    typedef std::shared_ptr<Filter> FilterPtr;

    static constexpr int kPacketSize = 188;
    static constexpr int kPidCount = 8192;

    // Reading the input (ts_reader.cpp).
    int mpegts_read_header();
    int read_packet(BYTE* buf);
    int mpegts_resync();
    // Opens a growing input again at the resume point; FALSE when the input
    // does not reach it yet.
    BOOL reopen();
    // FALSE, the position at the end, when the input ends before it.
    BOOL SeekResumePoint();
    int handle_packets(TsTagList& tags);
    int handle_packet(const BYTE* packet, TsTagList& tags);
    int read_and_handle(BYTE* packet, TsTagList& tags);
    int OpenInput(BOOL bMemFile, const std::string& name);

    // Filters and PSI (ts_reader_psi.cpp).
    // A filter of the type at a free PID below 8192, else null.
    FilterPtr new_filter(int pid, int type);
    FilterPtr open_section_filter(int pid, BOOL check_crc);
    PESContext* add_pes_stream(int pid);
    void mpegts_close_filter(int pid);
    void write_section_data(Filter& filter, const BYTE* buf, int buf_size, BOOL is_start);
    void SectionCallback(Filter& filter, const BYTE* section, int section_len);
    void pat_cb(const BYTE* section, int section_len);
    void pmt_cb(const BYTE* section, int section_len);
    static void mpegts_set_stream_info(PESContext& pes, UI32 stream_type, UI32 prog_reg_desc);
    static const StreamType* mpegts_find_stream_type(UI32 stream_type, const StreamType* types, size_t count);
    static int ff_parse_mpeg2_descriptor(PESContext& pes, const BYTE** pp, const BYTE* desc_list_end);

    // PES packets and access units (ts_reader_pes.cpp).
    int PESCallback(PESContext& pes, const BYTE* buf, int buf_size, BOOL is_start, TsTagList& tags);
    // A payload buffer for a PES packet of up to total_size bytes, at first
    // only a small part of it; FALSE when out of memory.
    static BOOL new_pes_buffer(PESContext& pes);
    // Room for `size` payload bytes, at most total_size; FALSE when out of memory.
    static BOOL grow_pes_buffer(PESContext& pes, int size);
    // Completes the packet once it holds all its announced bytes.
    void CompleteWholePacket(PESContext& pes, TsTagList& tags);
    void new_pes_packet(PESContext& pes, TsTagList& tags);
    void HandleVideo(const BYTE* buf, int size, LONGLONG pts, TsTagList& tags);
    void ProcessVideo(const BYTE* buf, int size, LONGLONG pts, CTsTag*& prev, TsTagList& tags);

    CSmartPointer<IKVFile> m_file;
    std::string m_strFileName;
    BOOL m_bMemFile;
    int m_raw_packet_size;
    BOOL m_auto_guess;
    std::array<FilterPtr, kPidCount> m_pids;
    BOOL m_bFinished;
    LONGLONG m_ok_filepos;
    BOOL m_bPmtSeen;
    BOOL m_bPesBeforePmt;
    BOOL m_stop_parse;
};
