// Reads the coded picture size from an H.264 sequence parameter set
// (seq_parameter_set_rbsp). Sizes are whole macroblocks: cropping and field
// coding are not applied.
#pragma once

class SPSParser
{
public:
    // `p` is the SPS NAL unit, with or without a 4-byte start code in front.
    // Returns its seq_parameter_set_id, -1 when it cannot be read, -2 when
    // the unit is not an SPS. The size is written only on success.
    int GetSize(unsigned char* p, int iLen, int& iWidth, int& iHeight);

private:
    void _bs_init(const unsigned char* p, int len);
    unsigned int _bs_read(int n);
    unsigned int _bs_read1();
    void _bs_skip(int n);
    unsigned int _bs_read_ue();
    int _bs_read_se();
    void _scaling_list(int size);
    int _parse_sps(int& iWidth, int& iHeight);

    const unsigned char* m_pStart = nullptr;
    const unsigned char* m_p = nullptr;
    const unsigned char* m_pEnd = nullptr;
    int m_iBitsLeft = 0; // in the current byte
    int m_iLen = 0;
};
