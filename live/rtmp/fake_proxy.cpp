/*
 * Gives out the one static holder, constructed on first call.
 */
#include "live/rtmp/fake_proxy.h"

CFakeProxy* CFakeProxy::Instance()
{
    static CFakeProxy instance;
    return &instance;
}
