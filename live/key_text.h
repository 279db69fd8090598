// The sensitive-word filter: downloads a word list (UTF-8, one word a line)
// into a trie and masks every listed word in a text with one "*" per letter,
// matching A-Z without case and looking through separators inside a word
// ("b a d" is found as "bad"; the separators stay in the output).
//
// Lives on the thread that made it: the download calls back there and
// Filter is called there too. No locks.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/smart_pointer.h"
#include "http/http_get_file.h"
#include "live/key_node.h"

namespace SensiviteTextFilter {

class CKeyText : public IHttpGetFileSink
{
public:
    // Longest run a candidate word may cover, separators included.
    static constexpr size_t kMaxCandidate = 256;

    // Starts the download of the list (none for an empty address).
    explicit CKeyText(const std::string& strURL);
    virtual ~CKeyText();
    CKeyText(const CKeyText&) = delete;
    CKeyText& operator=(const CKeyText&) = delete;

    // 0 started or nothing to do; 10001 while a list is loading or loaded;
    // else the downloader's refusal.
    int Request(const std::string& strURL);

    void OnDownloadResult(int result, IHttpGetFile* file) override;
    void OnDownloadPercent(BYTE /*percent*/, IHttpGetFile* /*file*/) override {}

    // Masks the listed words of `in` into `out`. Before a list is loaded the
    // text passes unchanged and the list is asked for again. Always 0.
    int Filter(const std::string& in, std::string& out);
    // Drops the list and any running download.
    void Clear();

    // A-Z become a-z; nothing else changes.
    static void Up2Low(unsigned int& code);
    // Separators that may stand inside a listed word.
    static bool IsSkip(unsigned int code);

private:
    void BuildKeys(const std::string& text);
    void Save(const std::string& word);

    std::string m_strURL;
    CSmartPointer<IHttpGetFile> m_file;
    std::map<DWORD, std::unique_ptr<CKeyNode>> m_roots;
};

}  // namespace SensiviteTextFilter
