/*
 * Builds a bank of Kaiser-windowed sinc filters and slides it along 16-bit samples to change their
 * rate. av_resample_init computes the taps and the reduced step once; av_resample then forms each
 * output from one bank row and the input under it, and moves a position held in index and frac.
 * That position is relative to the first sample not consumed, so the caller has to present the
 * remainder again. av_resample_compensate alters the step for a limited number of outputs, after
 * which av_resample returns to the ideal one.
 */
#include "media/codec/resample_filter.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kvresample {

namespace {

constexpr int kFilterShift = 15;
constexpr int kKaiserBeta = 9;

// Zeroth-order modified Bessel function of the first kind, summed until the
// series stops changing.
double Bessel(double x)
{
    double v = 1;
    double lastv = 0;
    double t = 1;
    // With x replaced by (x/2)^2, each term follows from the previous one by a factor x / i^2. An
    // argument of 2 gives 1 + 1 + 0.25 + ..., about 2.28; an argument of 0 gives 1.
    x = x * x / 4;
    for (int i = 1; v != lastv; ++i) {
        lastv = v;
        t *= x / (static_cast<double>(i) * i);
        v += t;
    }
    return v;
}

// Kaiser-windowed sinc, one row of taps per phase, each row scaled to `scale`.
void BuildFilter(int16_t* filter, double factor, int tap_count, int phase_count, int scale)
{
    std::vector<double> tab(tap_count);
    const int center = (tap_count - 1) / 2;
    factor = std::min(factor, 1.0);
    for (int ph = 0; ph < phase_count; ++ph) {
        double norm = 0;
        for (int i = 0; i < tap_count; ++i) {
            // Distance of the tap from the output position, times pi and the cutoff. Phase ph
            // moves the position ph / phase_count of a sample past the centre tap.
            const double x = M_PI * ((double)(i - center) - (double)ph / phase_count) * factor;
            double y = x == 0 ? 1.0 : std::sin(x) / x;
            const double w = 2.0 * x / (factor * tap_count * M_PI);
            // w is the place in the window, nominally -1 to 1. With 17 taps the first one lies
            // 8.75 from the position at phase 0.75, so w is -1.03 and the root would be of a
            // negative number without the max.
            y *= Bessel(kKaiserBeta * std::sqrt(std::max(1 - w * w, 0.0)));
            tab[i] = y;
            norm += y;
        }
        for (int i = 0; i < tap_count; ++i) {
            const long tap = std::lrintf(static_cast<float>(tab[i] * scale / norm));
            // Dividing by norm gives each row unity gain. The clip matters for a single tap, whose
            // 32768 does not fit and becomes 32767.
            filter[ph * tap_count + i] = av_clip_int16(static_cast<int>(tap));
        }
    }
}

int16_t SaturateOutput(int32_t val)
{
    // Adding half a unit rounds to nearest: 49152, which is 1.5, becomes 65536 >> 15 = 2.
    val = (val + (1 << (kFilterShift - 1))) >> kFilterShift;
    return av_clip_int16(val);
}

} // namespace

AVResampleContext* av_resample_init(int out_rate, int in_rate, int filter_size, int phase_shift,
                                    int linear, double cutoff)
{
    if (out_rate <= 0 || in_rate <= 0 || phase_shift < 0 || phase_shift > 16) {
        return nullptr;
    }
    // Down-sampling lowers the cutoff and lengthens the filter by the same factor. From 48000 to
    // 44100 with cutoff 0.8 the factor is 0.735, and 16 taps become 22.
    const double factor = std::min(out_rate * cutoff / in_rate, 1.0);
    const int phase_count = 1 << phase_shift;

    auto* c = new AVResampleContext;
    c->phase_shift = phase_shift;
    c->phase_mask = phase_count - 1;
    c->linear = linear;
    c->filter_length = std::max(static_cast<int>(std::ceil(filter_size / factor)), 1);
    c->filter_bank.assign(static_cast<size_t>(c->filter_length) * (phase_count + 1), 0);
    BuildFilter(c->filter_bank.data(), factor, c->filter_length, phase_count, 1 << kFilterShift);
    // The extra row is phase 0 moved on by one tap, for linear interpolation.
    int16_t* last_row = &c->filter_bank[static_cast<size_t>(c->filter_length) * phase_count];
    std::copy(c->filter_bank.begin(), c->filter_bank.begin() + c->filter_length - 1, last_row + 1);
    last_row[0] = c->filter_bank[c->filter_length - 1];

    // For 44100 to 48000 with 1024 phases this gives src_incr 5 and dst_incr 4704, a step of 940.8
    // phases per output. A ratio that cannot be reduced exactly within the limit is refused.
    if (!av_reduce(&c->src_incr, &c->dst_incr, out_rate, in_rate * static_cast<int64_t>(phase_count),
                   std::numeric_limits<int32_t>::max() / 2)) {
        delete c;
        return nullptr;
    }
    c->ideal_dst_incr = c->dst_incr;
    // Starts half a filter early so the centre tap of the first output falls on src[0]. With 16
    // taps and 1024 phases, index is -7168, or sample -7.
    c->index = -phase_count * ((c->filter_length - 1) / 2);
    return c;
}

int av_resample(AVResampleContext* c, int16_t* dst, const int16_t* src, int* consumed,
                int src_size, int dst_size, int update_ctx)
{
    // The position is worked on in locals, so a call without update_ctx leaves the context as it
    // was.
    int index = c->index;
    int frac = c->frac;
    int dst_incr_frac = c->dst_incr % c->src_incr;
    int dst_incr = c->dst_incr / c->src_incr;
    int compensation_distance = c->compensation_distance;
    int dst_index = 0;

    if (src_size <= 0) {
        // Nothing to mirror the start from: wait for input.
        dst_size = 0;
    }
    // With one tap and one phase there is nothing to filter, so samples are picked directly using
    // a position with 32 fraction bits.
    if (compensation_distance == 0 && c->filter_length == 1 && c->phase_shift == 0) {
        int64_t index2 = static_cast<int64_t>(index) * (int64_t(1) << 32);
        const int64_t incr = (int64_t(1) << 32) * c->dst_incr / c->src_incr;
        // Bounds the count so that reads stay inside src: from index 0, 101 samples at a step of 2
        // give 50 outputs, the last read being src[98].
        dst_size = static_cast<int>(std::min<int64_t>(
            dst_size, (src_size - 1 - index) * static_cast<int64_t>(c->src_incr) / c->dst_incr));
        for (; dst_index < dst_size; ++dst_index) {
            dst[dst_index] = src[index2 >> 32];
            index2 += incr;
        }
        index += dst_index * dst_incr;
        index += static_cast<int>((frac + dst_index * static_cast<int64_t>(dst_incr_frac)) / c->src_incr);
        frac = static_cast<int>((frac + dst_index * static_cast<int64_t>(dst_incr_frac)) % c->src_incr);
    } else {
        for (; dst_index < dst_size; ++dst_index) {
            const int16_t* filter = &c->filter_bank[static_cast<size_t>(c->filter_length) * (index & c->phase_mask)];
            // The shift rounds down and so agrees with the mask for negative positions: with 1024
            // phases, index -1 is sample -1, phase 1023.
            const int sample_index = index >> c->phase_shift;
            int32_t val = 0;
            if (sample_index < 0) {
                // Before the first sample the input is read mirrored.
                for (int i = 0; i < c->filter_length; ++i) {
                    // At sample -7, tap 0 reads src[7] and tap 7 reads src[0]. The modulo keeps
                    // the read in range when src is shorter than the filter.
                    val += src[std::abs(sample_index + i) % src_size] * filter[i];
                }
            } else if (sample_index + c->filter_length > src_size) {
                // The filter would run past the input, so the remaining samples wait for the next
                // call.
                break;
            } else if (c->linear) {
                int32_t v2 = 0;
                for (int i = 0; i < c->filter_length; ++i) {
                    val += src[sample_index + i] * static_cast<int32_t>(filter[i]);
                    v2 += src[sample_index + i] * static_cast<int32_t>(filter[i + c->filter_length]);
                }
                // Blends towards the next phase's row by frac / src_incr; frac 3 of 5 takes 60
                // percent of the difference.
                val += static_cast<int32_t>((v2 - val) * static_cast<int64_t>(frac) / c->src_incr);
            } else {
                for (int i = 0; i < c->filter_length; ++i) {
                    val += src[sample_index + i] * static_cast<int32_t>(filter[i]);
                }
            }
            dst[dst_index] = SaturateOutput(val);

            frac += dst_incr_frac;
            index += dst_incr;
            // Carries the fraction into index. At a step of 940 and 4/5, two outputs lead from 0
            // to 1881 with frac 3, exactly 1881.6.
            if (frac >= c->src_incr) {
                frac -= c->src_incr;
                ++index;
            }
            if (dst_index + 1 == compensation_distance) {
                compensation_distance = 0;
                dst_incr_frac = c->ideal_dst_incr % c->src_incr;
                dst_incr = c->ideal_dst_incr / c->src_incr;
            }
        }
    }
    *consumed = std::max(index, 0) >> c->phase_shift;
    if (index >= 0) {
        // Removes the whole samples reported as consumed and keeps the phase: 5000 with 1024
        // phases reports 4 and leaves 904. A negative index consumed nothing and stays.
        index &= c->phase_mask;
    }
    if (compensation_distance) {
        compensation_distance -= dst_index;
    }
    if (update_ctx) {
        c->frac = frac;
        c->index = index;
        // Rejoins the split step, which is the ideal one again if compensation ended in this call.
        c->dst_incr = dst_incr_frac + c->src_incr * dst_incr;
        c->compensation_distance = compensation_distance;
    }
    return dst_index;
}

void av_resample_compensate(AVResampleContext* c, int sample_delta, int compensation_distance)
{
    c->compensation_distance = compensation_distance;
    // A positive delta shortens the step and so yields more outputs: 4704 with 10 extra over 1000
    // becomes 4657. The distance is a divisor and must not be zero.
    c->dst_incr = static_cast<int>(c->ideal_dst_incr
                                   - c->ideal_dst_incr * static_cast<int64_t>(sample_delta) / compensation_distance);
}

void av_resample_close(AVResampleContext* c)
{
    delete c;
}

} // namespace kvresample
