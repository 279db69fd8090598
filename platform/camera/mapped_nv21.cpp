/*
 * Gives a mapped NV21 picture as packed rows, copying only when the stride exceeds the width.
 */
#include "platform/camera/mapped_nv21.h"

#include <cstring>

#include "media/codec/i420_packing.h"

MappedNv21::MappedNv21(const OH_NativeBuffer_Config& config)
    : m_width(config.width),
      m_height(config.height),
      m_chromaWidth(2 * static_cast<size_t>(ChromaSpan(config.width))),
      m_chromaRows(static_cast<size_t>(ChromaSpan(config.height))),
      m_stride(config.stride > config.width ? static_cast<size_t>(config.stride) : 0)
{
}

size_t MappedNv21::PackedBytes() const
{
    return PackedI420Size(m_width, m_height);
}

size_t MappedNv21::ReadBytes() const
{
    if (m_stride == 0) {
        return PackedBytes();
    }
    // The last row counts without its padding: 6 x 4 with a stride of 8 reads 8 * (4 + 2 - 1) + 6
    // = 46 bytes.
    return m_stride * (static_cast<size_t>(m_height) + m_chromaRows - 1) + m_chromaWidth;
}

const uint8_t* MappedNv21::Packed(const uint8_t* mapped, std::vector<uint8_t>& copy) const
{
    if (m_stride == 0) {
        // The result points into the mapping and is valid no longer than it; `copy` stays
        // untouched.
        return mapped;
    }
    const size_t width = static_cast<size_t>(m_width);
    const size_t height = static_cast<size_t>(m_height);
    copy.resize(PackedBytes());
    uint8_t* out = copy.data();
    for (size_t row = 0; row < height; ++row, out += width) {
        std::memcpy(out, mapped + row * m_stride, width);
    }
    // V/U rows start after `height` whole strides, the last Y row's padding included.
    const uint8_t* chroma = mapped + m_stride * height;
    for (size_t row = 0; row < m_chromaRows; ++row, out += m_chromaWidth) {
        std::memcpy(out, chroma + row * m_stride, m_chromaWidth);
    }
    return copy.data();
}
