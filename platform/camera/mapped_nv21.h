// The layout of a mapped NV21 camera picture: a Y plane, then
// (height + 1) / 2 rows of (width + 1) / 2 V/U pairs, so that odd sizes keep
// their last column and row; the rows `stride` bytes apart when they are
// padded, back to back otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "native_buffer/native_buffer.h"

class MappedNv21
{
public:
    // Width and height above 0.
    explicit MappedNv21(const OH_NativeBuffer_Config& config);

    // Bytes read from the mapping: with padded rows, up to the end of the
    // last V/U pair.
    size_t ReadBytes() const;
    // The mapped bytes themselves when packed, otherwise `copy` filled
    // without the row padding. The caller has checked the mapping holds
    // ReadBytes().
    const uint8_t* Packed(const uint8_t* mapped, std::vector<uint8_t>& copy) const;

private:
    size_t PackedBytes() const;

    int m_width;
    int m_height;
    size_t m_chromaWidth;
    size_t m_chromaRows;
    size_t m_stride;  // 0 for packed rows
};
