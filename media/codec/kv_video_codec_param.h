// Parameters shared by the H.264 encoder and decoder adapters.
#pragma once

struct KvVideoCodecParam
{
    int m_iWidth = 320;
    int m_iHeight = 240;
    int m_iKeyInterval = 300;    // frames between key frames
    int m_iMinKeyInterval = 150; // carried, not read
    int m_iFrameRate = 20;
    int m_iInColorFormat = 0;    // KVPixFmt of the encoder's input
    int m_iOutColorFormat = 0;   // KVPixFmt of the decoder's output
    int m_iQP = 0;
    int m_iBitRate = 0;
    int m_iReserved[4] = {};
};
