#include "platform/camera/frame_info.h"

void CxFrameInfo::Init(int width, int height, const uint8_t* data)
{
    m_width = width;
    m_height = height;
    m_size = width * height + ((width + 1) / 2) * 2 * ((height + 1) / 2);
    m_data = data;
}
