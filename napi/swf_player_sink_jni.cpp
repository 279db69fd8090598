/*
 * Forwards player callbacks by method name through m_safeThread, which the constructor ties to the
 * application's sink object. The callbacks here queue the call and use neither the player pointer
 * nor any answer from JS.
 */
#include "napi/swf_player_sink_jni.h"

#include "napi/js_call_args.h"

SwfPlayerSinkJni::SwfPlayerSinkJni(napi_env env, napi_value jsSink)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
}

void SwfPlayerSinkJni::OnBeginDraw(SwfPlayerBase*)
{
    m_safeThread.QueueCall("OnBeginDraw");
}

// Applications know one draw method: the end of a draw calls it too.
void SwfPlayerSinkJni::OnEndDraw(SwfPlayerBase*)
{
    m_safeThread.QueueCall("OnBeginDraw");
}

void SwfPlayerSinkJni::OnSetTimer(SwfPlayerBase*)
{
    m_safeThread.QueueCall("OnSetTimer");
}

void SwfPlayerSinkJni::OnKillTimer(SwfPlayerBase*)
{
    m_safeThread.QueueCall("OnKillTimer");
}

void SwfPlayerSinkJni::NeedDraw(SwfPlayerBase*)
{
    m_safeThread.QueueCall("NeedDraw");
}

void SwfPlayerSinkJni::OnOpenComplete(SwfPlayerBase*, int id)
{
    // The id is the one value handed to JS; the other callbacks queue their method without
    // arguments.
    m_safeThread.QueueCall("OnOpenComplete", JsArgs(id));
}

void SwfPlayerSinkJni::OnOutputLog(bool, const char*)
{
    m_safeThread.QueueCall("OnOutputLog");
}
