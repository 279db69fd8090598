/*
 * Frees and extends the trie: the destructor moves each level of children onto a list, so that
 * long words do not use up the stack, and NextNode finds or adds one letter.
 */
#include "live/key_node.h"

#include <vector>

namespace SensiviteTextFilter {

CKeyNode::~CKeyNode()
{
    std::vector<std::unique_ptr<Children>> pending;
    pending.push_back(std::move(m_pChildren));
    while (!pending.empty()) {
        std::unique_ptr<Children> children = std::move(pending.back());
        pending.pop_back();
        if (!children) {
            continue;
        }
        // Each child gives up its own children before it goes, so its
        // destructor has nothing left to walk.
        for (auto& entry : *children) {
            pending.push_back(std::move(entry.second->m_pChildren));
        }
    }
}

CKeyNode* CKeyNode::NextNode(unsigned int code, BYTE bCreate)
{
    if (m_pChildren) {
        const auto found = m_pChildren->find(code);
        if (found != m_pChildren->end()) {
            return found->second.get();
        }
    }
    if (!bCreate) {
        return nullptr;
    }
    if (!m_pChildren) {
        m_pChildren.reset(new Children);
    }
    // The search above failed, so this inserts an empty slot and cannot replace an existing child
    // and the nodes below it.
    std::unique_ptr<CKeyNode>& child = (*m_pChildren)[code];
    child.reset(new CKeyNode);
    return child.get();
}

}  // namespace SensiviteTextFilter
