// A 2x3 affine transform, rows (m[0][0] m[0][1] m[0][2]) and
// (m[1][0] m[1][1] m[1][2]); translations in twips. Default is the identity.
//
//   MATRIX = HasScale:UB[1] [NScaleBits:UB[5] ScaleX:SB ScaleY:SB]
//            HasRotate:UB[1] [NRotateBits:UB[5] RotateSkew0:SB RotateSkew1:SB]
//            NTranslateBits:UB[5] [TranslateX:SB TranslateY:SB]
//   scale and skew are 16.16 fixed point, translations whole twips
#pragma once

#include "VuzOrev/swf_point.h"

class swf_stream;

class swf_matrix
{
public:
    swf_matrix();

    void set_identity();
    // this = this x m: m applies to points first.
    void concatenate(const swf_matrix& m);
    void concatenate_translation(float tx, float ty);
    void concatenate_scale(float s);
    void concatenate_scales(float sx, float sy);
    void set_scale_rotation(float x_scale, float y_scale, float angle);
    float get_determinant() const;
    float get_x_scale() const;
    float get_y_scale() const;
    float get_rotation() const;
    float get_max_scale() const;
    bool does_flip() const { return get_determinant() < 0; }

    void transform(swf_point* result, const swf_point& p) const;
    void transform_vector(swf_point* result, const swf_point& v) const;
    void transform_by_inverse(swf_point* result, const swf_point& p) const;
    // The inverse of m (another matrix than this one); a singular m gives
    // the identity with m's translation negated.
    void set_inverse(const swf_matrix& m);

    void read(swf_stream* in);
    void print() const;

    static const swf_matrix identity;

    float m_[2][3];
};
