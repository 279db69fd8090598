// One camera picture as it arrived: packed NV21 (a Y plane, then
// interleaved V/U rows), valid only during the delivery and read-only.
#pragma once

#include <cstdint>

class CxFrameInfo
{
public:
    virtual ~CxFrameInfo() = default;

    void Init(int width, int height, const uint8_t* data);
    virtual const uint8_t* YuvFrame() const { return m_data; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Bytes of the picture: the Y plane and width-rounded-up V/U rows.
    int Size() const { return m_size; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_size = 0;
    const uint8_t* m_data = nullptr;
};

// Receives the camera's pictures on the image receiver's thread, and its
// start, stop and input errors.
class IVideoInputStatus
{
public:
    virtual ~IVideoInputStatus() = default;
    virtual void OnVideoInputStart() {}
    virtual void OnVideoInputStop() {}
    virtual void OnVideoInputError(int error) = 0;
    virtual void VideoDataUpdated(CxFrameInfo& frame) { (void)frame; }
};
