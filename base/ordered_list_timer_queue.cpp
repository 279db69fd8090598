/*
 * Keeps timer nodes in a list sorted by expiry, so the front node is the next one due. Scheduling
 * a handler again replaces its old node, so a handler has at most one. Re-pushing does not search
 * for the handler and relies on its node having been taken out first.
 */
#include "base/ordered_list_timer_queue.h"

#include "base/log_wrapper.h"

int COrderedListTimerQueue::PushNode_l(const CNode& node)
{
    bool foundEqual = false;
    bool inserted = false;
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it->m_handler == node.m_handler) {
            RV_ASSERT(!foundEqual);
            it = m_nodes.erase(it);
            foundEqual = true;
            if (inserted) {
                break;
            }
            continue;
        }
        if (!inserted && it->m_expiry >= node.m_expiry) {
            // A 20 pushed into 10, 20, 30 goes before the old 20. It lands behind `it`, so the
            // scan cannot meet it and erase it as the handler's old node.
            m_nodes.insert(it, node);
            inserted = true;
            if (foundEqual) {
                break;
            }
        }
        ++it;
    }
    if (!inserted) {
        m_nodes.push_back(node);
    }
    return foundEqual ? 1 : 0;
}

int COrderedListTimerQueue::EraseNode_l(ITimerHandler* handler)
{
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->m_handler == handler) {
            m_nodes.erase(it);
            return 0;
        }
    }
    return 1;
}

int COrderedListTimerQueue::RePushNode_l(const CNode& node)
{
    auto it = m_nodes.begin();
    while (it != m_nodes.end() && !(it->m_expiry >= node.m_expiry)) {
        ++it;
    }
    m_nodes.insert(it, node);
    return 0;
}

int COrderedListTimerQueue::PopFirstNode_l(CNode& outNode)
{
    RV_ASSERT_RETURN(!m_nodes.empty(), -1);
    outNode = m_nodes.front();
    m_nodes.pop_front();
    return 0;
}

int COrderedListTimerQueue::GetEarliestTime_l(CTimeValueWrapper& outTime) const
{
    if (m_nodes.empty()) {
        return -1;
    }
    outTime = m_nodes.front().m_expiry;
    return 0;
}
