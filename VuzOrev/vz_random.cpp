/*
 * Steps through eight state words in a ring, carrying over between calls, so each number depends
 * on all calls before it.
 */
#include "VuzOrev/vz_random.h"

namespace {

uint32_t s_q[8] = {248404469, 2078538413, 2457683510, 1841886731, 305946223, 2815402103, 736910199, 2967440886};
uint32_t s_carry = 362436;
uint32_t s_index = 7;

}  // namespace

uint32_t create_random()
{
    constexpr uint64_t kMultiplier = 716514398;
    s_index = (s_index + 1) & 7;
    const uint64_t t = kMultiplier * s_q[s_index] + s_carry;
    s_carry = static_cast<uint32_t>(t >> 32);
    uint32_t x = static_cast<uint32_t>(t) + s_carry;
    // The addition wrapped, so its lost carry goes back into both values.
    if (x < s_carry) {
        ++x;
        ++s_carry;
    }
    s_q[s_index] = 0xFFFFFFFE - x;
    return s_q[s_index];
}
