#include "docplayer/clip_end_state.h"
#include "docplayer/swf_player_impl.h"

void SwfPlayerImpl::BuildClip_Flash(display_info* info, const SwfEffectArgs& a)
{
    // Hidden in the first half, shown from the middle on (and for NaN).
    info->m_cxform = OpacityCxform(a.p < 0.5f ? 0.0f : 1.0f);
}

void SwfPlayerImpl::BuildClip_Appear(display_info* info, const SwfEffectArgs& a)
{
    info->m_cxform = OpacityCxform(static_cast<float>(0.9 + 0.1 * a.p));
}
