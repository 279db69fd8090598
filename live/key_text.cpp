/*
 * Builds a trie of listed words and scans text against it. Request starts the download,
 * OnDownloadResult turns the answer into the trie through BuildKeys and Save, and Filter walks the
 * trie over the code points of a text. While m_roots is empty, Filter passes text through and
 * calls Request again if it has an address. Listed words and scanned text both go through Up2Low
 * before lookup, so the two sides must stay in step.
 */
#include "live/key_text.h"

#include <algorithm>
#include <vector>

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "http/http_log_text.h"

namespace SensiviteTextFilter {
namespace {

bool IsSkippedAscii(unsigned int code)
{
    switch (code) {
    case ' ': case '!': case '#': case '$': case '%': case '&': case '+': case '-':
    case '/': case '=': case '@': case '\\': case '^': case '_': case '|': case '~':
        return true;
    default:
        return false;
    }
}

std::vector<DWORD> CodePoints(const std::string& text)
{
    // A code point takes at least one UTF-8 byte, so the byte count is room enough; the second
    // resize cuts the list to the number converted.
    std::vector<DWORD> codes(text.size());
    codes.resize(static_cast<size_t>(CUtilAPI::UTF82Unicode(text, codes.data(), static_cast<int>(codes.size()))));
    return codes;
}

// A matched span: separators stay as they are, letters become "*".
void Mask(const DWORD* span, size_t count, DWORD* out)
{
    for (size_t i = 0; i < count; ++i) {
        out[i] = CKeyText::IsSkip(span[i]) ? span[i] : '*';
    }
}

}  // namespace

CKeyText::CKeyText(const std::string& strURL) : m_strURL(strURL)
{
    RV_LOG_INFO_THIS("new begin strURL=" << AddressForLog(strURL));
    Request(strURL);
}

CKeyText::~CKeyText()
{
    RV_LOG_INFO_THIS("destory begin");
    Clear();
    RV_LOG_INFO_THIS("destory end");
}

int CKeyText::Request(const std::string& strURL)
{
    if (strURL.empty()) {
        return RV_OK;
    }
    // One list at a time: Clear must come before another request while a file is held or a trie is
    // built.
    if (m_file.Get() != nullptr || !m_roots.empty()) {
        RV_ASSERT_FAILED("m_file.Get() == NULL && m_roots.empty()");
        return RV_ERROR_FAILURE;
    }
    m_file = CreateHttpGetFile();
    // No save file: the list stays in memory.
    const int rv = m_file->Downlaod(strURL, this, std::string(), TRUE, FALSE);
    if (rv != RV_OK) {
        // Otherwise the held file would make each later Request fail.
        m_file = nullptr;
    }
    return rv;
}

void CKeyText::OnDownloadResult(int result, IHttpGetFile* file)
{
    CDataPackage* data = result == RV_OK ? file->GetFileData() : nullptr;
    if (data == nullptr) {
        // A later Filter asks again.
        m_file = nullptr;
        return;
    }
    // The text is copied out before Clear, which lets go of the downloaded file and the old trie.
    const std::string text = data->FlattenPackage();
    Clear();
    BuildKeys(text);
}

void CKeyText::BuildKeys(const std::string& text)
{
    size_t pos = text.size() > 3 && static_cast<BYTE>(text[0]) == 0xEF && static_cast<BYTE>(text[1]) == 0xBB ? 3 : 0;
    size_t wordStart = std::string::npos;
    for (; pos < text.size(); ++pos) {
        // Either line-end byte closes a word, so "ab", CR, LF, "cd" gives "ab" at the CR, nothing
        // at the LF and "cd" after the loop; blank lines give no word.
        if (text[pos] == '\n' || text[pos] == '\r') {
            if (wordStart != std::string::npos) {
                Save(text.substr(wordStart, pos - wordStart));
                wordStart = std::string::npos;
            }
        } else if (wordStart == std::string::npos) {
            wordStart = pos;
        }
    }
    if (wordStart != std::string::npos) {
        Save(text.substr(wordStart));
    }
}

void CKeyText::Save(const std::string& word)
{
    const std::vector<DWORD> codes = CodePoints(word);
    if (codes.empty()) {
        return;
    }
    unsigned int code = codes[0];
    Up2Low(code);
    std::unique_ptr<CKeyNode>& root = m_roots[code];
    if (!root) {
        root.reset(new CKeyNode);
    }
    CKeyNode* node = root.get();
    for (size_t i = 1; i < codes.size(); ++i) {
        code = codes[i];
        Up2Low(code);
        node = node->NextNode(code, 1);
    }
    node->SetEnd();
}

// Each position of the text is written to the output once, masked or copied, when its candidate is
// settled, so the length in code points stays the same. An empty input returns with out untouched.
int CKeyText::Filter(const std::string& in, std::string& out)
{
    if (in.empty()) {
        return RV_OK;
    }
    if (m_roots.empty()) {
        out = in;
        if (!m_strURL.empty()) {
            Request(m_strURL);
        }
        return RV_OK;
    }
    const std::vector<DWORD> src = CodePoints(in);
    if (src.empty()) {
        out = in;
        return RV_OK;
    }
    const size_t n = src.size();
    std::vector<DWORD> output(n);
    // The candidate: the text from candStart on that follows the trie so far.
    CKeyNode* node = nullptr;
    size_t candStart = 0;
    size_t candLen = 0;
    // A whole shorter word at the candidate's start, to fall back on.
    bool matched = false;
    size_t matchedEnd = 0;
    size_t matchedLen = 0;

    size_t i = 0;
    while (i < n) {
        unsigned int c = src[i];
        Up2Low(c);
        if (node == nullptr) {
            const auto root = m_roots.find(c);
            if (root == m_roots.end()) {
                output[i] = src[i];
                ++i;
                continue;
            }
            node = root->second.get();
            candStart = i;
            candLen = 1;
            matched = node->IsEnd();
            matchedEnd = i;
            matchedLen = 1;
            ++i;
            continue;
        }
        // At kMaxCandidate code points the candidate counts as failed, which bounds how far the
        // scan can go back.
        const bool room = candLen < kMaxCandidate;
        CKeyNode* child = room ? node->NextNode(c, 0) : nullptr;
        if (child != nullptr) {
            ++candLen;
            node = child;
            if (child->IsEnd()) {
                if (!child->HaveNext()) {
                    // Nothing longer can follow, so the match is final: with "bad" listed, "b a d"
                    // reaches candLen 5 here and becomes "* * *".
                    Mask(&src[candStart], candLen, &output[candStart]);
                    node = nullptr;
                } else {
                    matched = true;
                    matchedEnd = i;
                    matchedLen = candLen;
                }
            }
            ++i;
            continue;
        }
        // Tried after the trie, so a separator that is itself part of a listed word is followed as
        // a letter first.
        if (room && IsSkip(src[i])) {
            ++candLen;
            ++i;
            continue;
        }
        // The candidate failed: keep the shorter word it began with, or let
        // its letters through and look at this one afresh.
        if (matched) {
            // With "ab" and "abcd" listed, "abcx" fails at x with matchedLen 2: "ab" is masked and
            // the scan resumes at c, giving "**cx".
            Mask(&src[candStart], matchedLen, &output[candStart]);
            i = matchedEnd + 1;
        } else {
            std::copy_n(&src[candStart], candLen, &output[candStart]);
        }
        matched = false;
        node = nullptr;
    }
    // The text ended inside a candidate: a whole word it began with is masked and the rest copied.
    if (node != nullptr) {
        const size_t masked = matched ? matchedLen : 0;
        Mask(&src[candStart], masked, &output[candStart]);
        std::copy_n(&src[candStart + masked], candLen - masked, &output[candStart + masked]);
    }
    out.clear();
    CUtilAPI::Unicode2UTF8(output.data(), static_cast<int>(n), out);
    return RV_OK;
}

void CKeyText::Clear()
{
    m_file = nullptr;
    m_roots.clear();
}

void CKeyText::Up2Low(unsigned int& code)
{
    if (code >= 'A' && code <= 'Z') {
        code += 'a' - 'A';
    }
}

bool CKeyText::IsSkip(unsigned int code)
{
    switch (code) {
    case 0x3000:  // ideographic space
    case 0xFF01:  // fullwidth exclamation mark
    case 0xFFE5:  // fullwidth yen
    case 0x2014:  // em dash
    case 0x00A5:  // yen
        return true;
    default:
        break;
    }
    if (code >= 0xFF02 && code <= 0xFF5E) {
        // 0xFF0D, the fullwidth hyphen, becomes 0x2D and so counts as a separator.
        code -= 0xFEE0;  // fullwidth forms judged as their ASCII twins
    }
    return code < 0x80 && IsSkippedAscii(code);
}

}  // namespace SensiviteTextFilter
