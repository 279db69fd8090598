// The names the files of one recording take in its download folder,
// claimed before any of them is fetched, so that no two of its files write
// one file: a name given twice is one file, fetched once, and a name that
// stands where another name needs a folder (a page "hls" beside pages
// "hls/1.png"), or that the download keeps for itself, is refused.
// A plain object of its download, on the download's thread.
#pragma once

#include <set>
#include <string>

class CFolderClaims
{
public:
    enum Result {
        CLAIMED,  // the name is the file's now
        TAKEN,    // the recording named that file before
        BLOCKED,  // another file, or a folder another name needs, stands in its way
    };

    // A name the download keeps for itself: no file of the recording has it.
    void Reserve(const std::string& name) { m_reserved.insert(name); }
    // name: a safe relative name in the folder.
    Result Claim(const std::string& name);

private:
    std::set<std::string> m_reserved;
    std::set<std::string> m_files;
    // Every folder a claimed name holds ("hls" and "hls/deck" for
    // "hls/deck/7_2.png").
    std::set<std::string> m_folders;
};
