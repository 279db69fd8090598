#include "base/send_msg.h"

#include "base/log_wrapper.h"

CSendMsg::CSendMsg(IMsg* msg) : m_msg(msg), m_SendMsg(0, 0, nullptr) {}

CSendMsg::~CSendMsg()
{
    if (!m_destroyed) {
        OnDestory();
    }
}

int CSendMsg::OnMsgHandled()
{
    m_result = m_msg ? m_msg->OnMsgHandled() : RV_ERROR_NULL_POINTER;
    return m_result;
}

void CSendMsg::OnDestory()
{
    if (m_destroyed) {
        return;
    }
    m_destroyed = true;
    if (m_msg) {
        m_msg->OnDestory();
        m_msg = nullptr;
    }
    // Last touch of this object by the owner thread.
    m_SendMsg.Signal();
}

int CSendMsg::WaitResultAndDeleteThis()
{
    int rv = m_SendMsg.Wait();
    if (RV_FAILED(rv)) {
        // The owner may still run the wrapper, so it must not be deleted here.
        RV_LOG_ERROR_THIS("m_SendMsg.Wait() failed!");
        return rv;
    }
    int result = m_result;
    // Not re-posted to the queue: the queue may be gone once a dropped
    // wrapper has woken us, and the owner no longer touches the wrapper.
    delete this;
    return result;
}
