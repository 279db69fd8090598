// Record index texts in the forms the session recorder writes, written into
// a fresh folder and loaded by a reader, and the reader's timeline as
// (start, type) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/smart_pointer.h"
#include "playback/index/xml_reader.h"
#include "tests/support/temp_folder.h"

typedef std::vector<std::pair<DWORD, DWORD>> Timeline;

inline constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

// A whole index: the declaration, "<conf " + header + ">", the modules.
inline std::string IndexText(const std::string& header, const std::string& modules)
{
    return kDeclaration + ("<conf " + header + ">") + modules + "</conf>";
}

inline std::string Module(const std::string& name, const std::string& elements)
{
    return "<module name=\"" + name + "\">" + elements + "</module>";
}

// A single-file recording's header, plus more attributes.
inline std::string Header(const std::string& more = std::string())
{
    return "duration=\"120.000\" flv=\"main.flv\" " + more;
}

class RecordIndexFixture
{
public:
    RecordIndexFixture() : reader(new CXmlReader) {}

    void Write(const std::string& name, const std::string& text) { WriteWholeFile(folder / name, text); }
    std::string IndexPath() const { return folder / "record.xml"; }

    // Writes record.xml and parses it.
    int Parse(const std::string& index, BOOL bKeepVote = TRUE, BOOL bPageContent = TRUE, BOOL bChatFromHeader = TRUE)
    {
        Write("record.xml", index);
        return reader->Parse(IndexPath(), bKeepVote, bPageContent, bChatFromHeader);
    }
    int ParseModules(const std::string& modules, const std::string& header = Header())
    {
        return Parse(IndexText(header, modules));
    }

    // Drains the cursor.
    Timeline Drain()
    {
        Timeline timeline;
        CDataTimeStampPair* pair = nullptr;
        while (RV_SUCCEEDED(reader->GetNextDataItem(pair))) {
            timeline.emplace_back(pair->m_dwStart, pair->m_pData->m_dwType);
        }
        return timeline;
    }

    // Every record the cursor delivers, as pairs.
    std::vector<CDataTimeStampPair> DrainPairs()
    {
        std::vector<CDataTimeStampPair> pairs;
        CDataTimeStampPair* pair = nullptr;
        while (RV_SUCCEEDED(reader->GetNextDataItem(pair))) {
            pairs.push_back(*pair);
        }
        return pairs;
    }

    TempFolder folder;
    CSmartPointer<CXmlReader> reader;
};
