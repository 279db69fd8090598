// Carries one credentials request, or its withdrawal, to the application's
// observer on the main thread. The topic is a static text; the message owns
// a copy of the request text.
#pragma once

#include <string>

#include "base/msg.h"
#include "net/observer.h"

class CAuthInfoGetterEvent : public IMsg
{
public:
    CAuthInfoGetterEvent(IObserver* target, const char* topic, const std::string& text)
        : m_target(target), m_topic(topic), m_text(text)
    {
    }

    int OnMsgHandled() override
    {
        m_target->OnObserve(m_topic, &m_text);
        return 0;
    }

private:
    IObserver* m_target;
    const char* m_topic;
    std::string m_text;
};
