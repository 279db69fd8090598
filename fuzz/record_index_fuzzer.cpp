// A recorded session's index with its annotation and chat side files,
// judged as the cache judges a fetched side file, read from a folder and
// then asked what playback asks: the parts are the index, anno.xml and
// chat.xml; the choice byte sets the three reading options.
#include <list>
#include <string>
#include <vector>

#include "base/xml_outline.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "playback/index/xml_reader.h"

namespace {

CFuzzReader g_indexes("record index reader");

void Query(CXmlReader& reader, DWORD time)
{
    std::list<CDataTimeStampPair*> items;
    DWORD docId = 0;
    reader.GetPageAnnoList(items, time, docId);
    reader.GetCurLayoutSetList(items, time);
    std::list<CPageTimeStampPair> pages;
    reader.GetPageList(pages, time);
    std::string content;
    reader.GetLastPage(time, content);
    std::list<std::string> files;
    reader.GetPageURL(files, 0, time);
    int index = 0;
    reader.QuerySubRecordByTimeStamp(time, &index);
    reader.SubHaveVideo(time);
    DWORD value = 0;
    reader.IsInAS(time, 0, &value);
    reader.HaveVideo(0, time);
    reader.GetVideoWidth(1, time);
    reader.GetVideoHeight(0, time);
    CDataTimeStampPair* pair = nullptr;
    reader.SetDataItemTimeStamp(time, pair);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned options = TakeChoice(data, size, 8);
    const std::vector<std::string> parts = SplitParts(data, size);
    CFuzzFolder folder;
    const char* const kNames[] = {"record.xml", "anno.xml", "chat.xml"};
    for (size_t i = 0; i < parts.size() && i < 3; ++i) {
        XmlOutline::WellFormedXmlRoot(parts[i]);
        if (!folder.Write(kNames[i], parts[i])) {
            return 0;
        }
    }
    CSmartPointer<CXmlReader> reader(new CXmlReader);
    if (reader->Parse(folder.Path() + kNames[0], options & 1, options & 2, options & 4) != RV_OK) {
        return 0;
    }
    // Read when it handed out the events it found.
    CDataTimeStampPair* pair = nullptr;
    while (RV_SUCCEEDED(reader->GetNextDataItem(pair))) {
        g_indexes.Reached();
    }
    const DWORD total = reader->GetTotalTimeStamp();
    for (const DWORD time : {DWORD(0), total / 2, total, DWORD(0xFFFFFFFE)}) {
        Query(*reader.Get(), time);
    }
    std::string xml;
    reader->GetDocXML(xml, TRUE);
    std::list<CDocumentInfo*> docs;
    reader->GetDocs(docs);
    for (CDocumentInfo* doc : docs) {
        delete doc;
    }
    std::vector<std::string> media;
    reader->GetMultiMediaFiles(media);
    // A side file that arrives again after the index was read.
    reader->NotifyFileDownload(folder.Path() + kNames[2]);
    return 0;
}
