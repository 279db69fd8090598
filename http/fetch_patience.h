// How long one file is waited for while it brings no byte: one bound,
// shared by every try of the file, over lost connections, hosts that
// refuse or cannot be reached, stalls and bodies cut short; past it the
// file is given up. Also how long one transfer may bring no byte before it
// is a failed try. Both bounds are named here and shortened by tests. One
// per file or request, on its owner's thread; a copy carries the time of
// the last byte to the owner of the next try.
#pragma once

#include "base/time_value_wrapper.h"
#include "base/types.h"

class CFetchPatience
{
public:
    // A file that brings no byte for so long is given up.
    static constexpr long kBoundSeconds = 60;
    // A transfer that brings no byte for so long is a failed try.
    static constexpr long kStallSeconds = 15;

    // The wait starts now: the file's first try.
    void Start();
    // No wait runs (a file that came); Spent is false until the next Start.
    void Reset() { m_started = false; }
    bool Waiting() const { return m_started; }
    // A byte of the file came: the wait starts again.
    void Heard() { Start(); }
    // The bound passed with no byte since the start or the last byte.
    bool Spent() const;

    static CTimeValueWrapper Bound();
    static CTimeValueWrapper Stall();
    // Tests shorten the bounds; set before the fetches start.
    static void SetBounds(const CTimeValueWrapper& bound, const CTimeValueWrapper& stall);

private:
    DWORD m_since = 0;
    bool m_started = false;
};

// What a failed try was told when the server answered with what is not the
// file (an error status, an answer that cannot be read or placed): asking
// again gets it once more, so such tries are counted by the retry pace. Any
// other is a connection not made, lost or stalled: waited out within the
// bound.
bool IsServerAnswerFault(int rv);
