// Owning pointers for the codec objects the tests make, each released the
// way the library hands it out.
#pragma once

#include <memory>

#include "media/codec/kv_video_color_zoom_wrapper.h"
#include "media/codec/uni_video_decoder.h"
#include "media/codec/uni_video_enecoder.h"

struct ZoomDeleter
{
    void operator()(IColorSpaceZoom* p) const { DestoryColorSpaceZoom(p); }
};
using ZoomPtr = std::unique_ptr<IColorSpaceZoom, ZoomDeleter>;

struct EncoderDeleter
{
    void operator()(IUniVideoEnecoder* p) const { DestroyUniH264Enecode(p); }
};
using EncoderPtr = std::unique_ptr<IUniVideoEnecoder, EncoderDeleter>;

struct DecoderDeleter
{
    void operator()(IUniVideoDecoder* p) const { DestroyUniH264Decode(p); }
};
using DecoderPtr = std::unique_ptr<IUniVideoDecoder, DecoderDeleter>;
