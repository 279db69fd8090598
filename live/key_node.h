// One letter of the sensitive-word trie: whether a listed word ends here, and
// the letters that can follow (the parent's map key is the letter itself).
// Owns the nodes below it. Not thread-safe: the filter that owns the trie serialises use.
#pragma once

#include <map>
#include <memory>

#include "base/types.h"

namespace SensiviteTextFilter {

class CKeyNode
{
public:
    CKeyNode() = default;
    // Lists come from the service and a word can be very long: the nodes
    // below are freed without recursion.
    ~CKeyNode();
    CKeyNode(const CKeyNode&) = delete;
    CKeyNode& operator=(const CKeyNode&) = delete;

    // The child for `code`; made when missing and bCreate is set, else null.
    CKeyNode* NextNode(unsigned int code, BYTE bCreate);
    void SetEnd() { m_bEnd = 1; }
    // A leaf ends a word even without the mark.
    bool IsEnd() const { return m_bEnd != 0 || !m_pChildren; }
    bool HaveNext() const { return m_pChildren != nullptr; }

private:
    using Children = std::map<DWORD, std::unique_ptr<CKeyNode>>;

    BYTE m_bEnd = 0;
    // Made with the first child.
    std::unique_ptr<Children> m_pChildren;
};

}  // namespace SensiviteTextFilter
