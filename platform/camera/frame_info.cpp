/*
 * Records a picture's size and borrows its bytes, which are neither copied nor freed.
 */
#include "platform/camera/frame_info.h"

#include "media/codec/i420_packing.h"

void CxFrameInfo::Init(int width, int height, const uint8_t* data)
{
    m_width = width;
    m_height = height;
    m_size = static_cast<int>(PackedI420Size(width, height));
    m_data = data;
}
