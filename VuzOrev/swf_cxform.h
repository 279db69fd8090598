// A colour transform: per channel (red, green, blue, alpha) a multiply term
// and an add term in channel units. Default is the identity.
//
//   CXFORM        = HasAdd:UB[1] HasMult:UB[1] Nbits:UB[4]
//                   [R G B mult:SB[Nbits]] [R G B add:SB[Nbits]]
//   CXFORMWITHALPHA carries four terms in each group.
//   multiply terms are in 255ths, add terms in channel units
#pragma once

#include <cstdint>

#include "VuzOrev/swf_color.h"

class swf_stream;

class swf_cxform
{
public:
    swf_cxform();

    // Each channel becomes clamp(c * mult + add, 0, 255), truncated.
    swf_color transform(const swf_color& in) const;
    void transform(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const;
    // The result applies `other` first, then this transform.
    void concatenate(const swf_cxform& other);
    void read_rgb(swf_stream* in);
    void read_rgba(swf_stream* in);
    bool is_identity() const;

    static const swf_cxform identity;

    // [channel][0] multiply, [channel][1] add; channels r, g, b, a.
    float m_[4][2];

private:
    void read(swf_stream* in, int channels);
};
