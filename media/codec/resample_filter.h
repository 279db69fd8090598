// Polyphase windowed-sinc resampling of one channel of 16-bit samples.
//
// The bank holds filter_length taps for each of 2^phase_shift phases (plus one
// extra row for linear interpolation), each phase normalised to sum to 32768.
// The position `index` counts input samples in 1/2^phase_shift steps; the step
// per output sample is dst_incr / src_incr of those (the rate ratio, reduced).
#pragma once

#include <cstdint>
#include <vector>

namespace kvresample {

struct AVResampleContext
{
    std::vector<int16_t> filter_bank;
    int filter_length = 0;
    int ideal_dst_incr = 0;
    int dst_incr = 0;
    int index = 0;
    int frac = 0;
    int src_incr = 0;
    int compensation_distance = 0;
    int phase_shift = 0;
    int phase_mask = 0;
    int linear = 0;
};

// `filter_size` taps at the output rate, widened for down-sampling; `cutoff` is
// the pass band as a fraction of the lower Nyquist frequency. Null when the
// rates cannot form a ratio.
AVResampleContext* av_resample_init(int out_rate, int in_rate, int filter_size, int phase_shift,
                                    int linear, double cutoff);

// Filters src[0..src_size) into at most dst_size samples of dst and returns
// how many it wrote; *consumed tells how many input samples the caller can
// drop (the rest must be given again, in front of the next input). Only with
// update_ctx set is the position kept, so several channels of one call can
// start from the same place.
int av_resample(AVResampleContext* c, int16_t* dst, const int16_t* src, int* consumed,
                int src_size, int dst_size, int update_ctx);

// Spreads `sample_delta` extra output samples over the next
// `compensation_distance` outputs.
void av_resample_compensate(AVResampleContext* c, int sample_delta, int compensation_distance);

void av_resample_close(AVResampleContext* c);

} // namespace kvresample
