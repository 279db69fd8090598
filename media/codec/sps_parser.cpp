/*
 * Walks the SPS bit by bit until it reaches the picture size. GetSize checks the NAL header and
 * sets the bit reader on the byte after it, then _parse_sps takes the fields in stream order. Most
 * have variable length, so those in front of the size must be consumed exactly even though their
 * values are dropped; one misread shifts all that follow.
 */
#include "media/codec/sps_parser.h"

namespace {

constexpr int kNalTypeSps = 7;
constexpr int kMaxRefFramesInPocCycle = 256;

// Profiles whose SPS carries the chroma, bit depth and scaling fields; for the others _parse_sps
// must not read them.
bool HasChromaInfo(unsigned int profileIdc)
{
    switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 144:
        return true;
    default:
        return false;
    }
}

} // namespace

void SPSParser::_bs_init(const unsigned char* p, int len)
{
    m_pStart = p;
    m_p = p;
    m_pEnd = p + len;
    m_iBitsLeft = 8;
    m_iLen = len;
}

unsigned int SPSParser::_bs_read(int n)
{
    unsigned int value = 0;
    for (int i = 0; i < n && m_p < m_pEnd; ++i) {
        value = value << 1 | _bs_read1();
    }
    return value;
}

// Takes the highest bit first. At the end of the data it returns 0 and stays where it is.
unsigned int SPSParser::_bs_read1()
{
    if (m_p >= m_pEnd) {
        return 0;
    }
    const unsigned int bit = (*m_p >> --m_iBitsLeft) & 1;
    if (m_iBitsLeft == 0) {
        ++m_p;
        m_iBitsLeft = 8;
    }
    return bit;
}

void SPSParser::_bs_skip(int n)
{
    _bs_read(n);
}

// Exp-Golomb: n zeros, a one, then n bits, worth 2^n - 1 plus those bits. For 00101 the loop
// counts two zeros and eats the one, then 01 is read: 3 + 1 = 4. The 64-bit shift keeps n = 32
// defined.
unsigned int SPSParser::_bs_read_ue()
{
    int zeros = 0;
    while (zeros < 32 && m_p < m_pEnd && _bs_read1() == 0) {
        ++zeros;
    }
    return static_cast<unsigned int>((1ULL << zeros) - 1 + _bs_read(zeros));
}

// Odd codes are positive, even ones negative or zero: 3 gives 2 and 4 gives -2.
int SPSParser::_bs_read_se()
{
    const unsigned int k = _bs_read_ue();
    return (k & 1) ? static_cast<int>((k + 1ULL) / 2) : -static_cast<int>(k / 2);
}

void SPSParser::_scaling_list(int size)
{
    long long last = 8;
    long long next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            // C++ keeps the sign in %, so the second + 256 brings large negative deltas back into
            // 0 to 255. Once next is 0 the stream holds no more deltas for this list, and reading
            // on would eat later fields.
            next = ((last + _bs_read_se() + 256) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

int SPSParser::_parse_sps(int& iWidth, int& iHeight)
{
    const unsigned int profileIdc = _bs_read(8);
    _bs_skip(3); // constraint_set0..2 flags
    _bs_skip(5);
    _bs_skip(8); // level_idc
    const unsigned int spsId = _bs_read_ue();
    if (HasChromaInfo(profileIdc)) {
        const unsigned int chromaFormatIdc = _bs_read_ue();
        if (chromaFormatIdc == 3) {
            _bs_skip(1); // separate_colour_plane_flag
        }
        _bs_read_ue(); // bit_depth_luma_minus8
        _bs_read_ue(); // bit_depth_chroma_minus8
        _bs_skip(1);   // qpprime_y_zero_transform_bypass_flag
        if (_bs_read1()) { // seq_scaling_matrix_present_flag
            const int lists = chromaFormatIdc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (_bs_read1()) {
                    _scaling_list(i < 6 ? 16 : 64);
                }
            }
        }
    }
    _bs_read_ue(); // log2_max_frame_num_minus4
    const unsigned int pocType = _bs_read_ue();
    if (pocType == 0) {
        _bs_read_ue(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        _bs_skip(1); // delta_pic_order_always_zero_flag
        _bs_read_se(); // offset_for_non_ref_pic
        _bs_read_se(); // offset_for_top_to_bottom_field
        const unsigned int cycle = _bs_read_ue();
        for (unsigned int i = 0; i < cycle && i < kMaxRefFramesInPocCycle; ++i) {
            _bs_read_se();
        }
    } else if (pocType > 2) {
        return -1;
    }
    _bs_read_ue(); // max_num_ref_frames
    _bs_skip(1);   // gaps_in_frame_num_value_allowed_flag
    // Both sizes are stored minus one, in units of 16 pixels: 79 and 44 give 1280 by 720.
    const unsigned int widthInMbs = _bs_read_ue() + 1U;
    const unsigned int heightInMapUnits = _bs_read_ue() + 1U;
    iWidth = static_cast<int>(widthInMbs * 16U);
    iHeight = static_cast<int>(heightInMapUnits * 16U);
    return static_cast<int>(spsId);
}

int SPSParser::GetSize(unsigned char* p, int iLen, int& iWidth, int& iHeight)
{
    if (!p || iLen < 2) {
        return -1;
    }
    int header = 0;
    // Without the 4-byte start code, the first two bytes read as one big-endian number must exceed
    // 3: 0x67 0x42 passes, while 00 00 01 returns -1.
    if (iLen >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        header = 4;
    } else if ((p[0] << 8 | p[1]) <= 3) {
        return -1;
    }
    if ((p[header] & 0x1F) != kNalTypeSps) {
        return -2;
    }
    _bs_init(p + header + 1, iLen - header - 1);
    return _parse_sps(iWidth, iHeight);
}
