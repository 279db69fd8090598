/*
 * Takes a page in from memory or from files, builds it and takes it down again. Both OpenFile
 * overloads and ReOpenFile fill m_swfData and m_xmlData and then call DelayBufferOpen, which reads
 * the description, creates the movie, tells the sink and shows the first group. DelayBufferClose
 * empties those two strings along with the built page, so it has to run before new data is stored.
 * Neither of the two opens an engine scope; their callers here hold one.
 */
#include <climits>
#include <cstring>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "base/whole_file.h"
#include "docplayer/picture_template.h"
#include "docplayer/swf_player_impl.h"

namespace {

// Picture pages are recognised by their first bytes.
const unsigned char kJfifSignature[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46};
const unsigned char kBmpSignature[] = {0x42, 0x4D};
// Equals the length of the longer signature. A shorter page skips both tests, so five bytes
// starting 0x42 0x4D are not taken for a picture.
constexpr size_t kPictureTestMinimum = 10;

bool StartsWith(const std::string& data, const unsigned char* signature, size_t size)
{
    return data.size() >= size && memcmp(data.data(), signature, size) == 0;
}

// The whole of a regular file; the memory interface takes int sizes, so
// larger files are refused.
bool ReadPageFile(const char* path, std::string* out)
{
    if (ReadWholeFile(path, *out) != RV_OK || out->size() > INT_MAX) {
        out->clear();
        return false;
    }
    return true;
}

int CountTextureTags(const std::string& data)
{
    return movie_def_impl::count_movie_mem_tag(const_cast<char*>(data.data()), static_cast<int>(data.size()));
}

}  // namespace

bool SwfPlayerImpl::OpenFile(void* swf, int swfSize, void* xml, int xmlSize, int id)
{
    engine_scope scope(&m_engine);
    // Set before the old page is closed, so that close is logged under the new id: opening 8 over
    // 7 gives "(8)vorne DelayBufferClose".
    m_docId = id;
    Log(false, "OpenFile Memory - %s", m_buildText.c_str());
    if (m_loaded)
        DelayBufferClose();
    if (swfSize < 1 || swf == nullptr) {
        DelayBufferClose();
        Log(true, "SWF file size is 0");
        return false;
    }
    m_swfData.assign(static_cast<const char*>(swf), static_cast<size_t>(swfSize));
    // The description is optional. Without one m_xmlData is still empty from the last close, so no
    // steps of an earlier page carry over.
    if (xmlSize < 1 || xml == nullptr)
        Log(false, "XML file size is 0");
    else
        m_xmlData.assign(static_cast<const char*>(xml), static_cast<size_t>(xmlSize));
    // Set before the build and kept if it fails, so the next open closes whatever the failed build
    // left.
    m_loaded = true;
    const bool built = DelayBufferOpen();
    m_textureDump = true;
    return built;
}

bool SwfPlayerImpl::OpenFile(const char* szSwfUrl, const char* szXmlUrl, int id)
{
    engine_scope scope(&m_engine);
    m_docId = id;
    Log(false, "OpenFile - %s, szSwfUrl = %s, szXmlUrl = %s", m_buildText.c_str(), szSwfUrl ? szSwfUrl : "",
        szXmlUrl ? szXmlUrl : "");
    if (m_loaded)
        DelayBufferClose();
    if (szSwfUrl == nullptr || szSwfUrl[0] == '\0') {
        DelayBufferClose();
        Log(true, "SWF filename empty");
        return false;
    }
    if (!ReadPageFile(szSwfUrl, &m_swfData)) {
        DelayBufferClose();
        Log(true, "SWF fail to open file");
        return false;
    }
    // Unlike a SWF that can't be read, a description that can't be read does not fail the open.
    if (szXmlUrl == nullptr || szXmlUrl[0] == '\0')
        Log(false, "XML filename empty");
    else if (!ReadPageFile(szXmlUrl, &m_xmlData))
        Log(false, "XML fail to open file");
    m_loaded = true;
    const bool built = DelayBufferOpen();
    m_textureDump = true;
    return built;
}

bool SwfPlayerImpl::ReOpenFile()
{
    engine_scope scope(&m_engine);
    Log(false, "ReOpenFile");
    if (!m_loaded) {
        Log(true, "file have never been opened");
        return false;
    }
    // The page is built afresh from the held data: the old build goes first,
    // or its clips would be read twice and its movie leak.
    std::string swf = std::move(m_swfData);
    // DelayBufferClose clears both strings, so they are moved out before it and back after it.
    std::string xml = std::move(m_xmlData);
    DelayBufferClose();
    m_swfData = std::move(swf);
    m_xmlData = std::move(xml);
    const bool built = DelayBufferOpen();
    m_textureDump = true;
    return built;
}

void SwfPlayerImpl::CloseFile()
{
    engine_scope scope(&m_engine);
    Log(false, "CloseFile");
    m_loaded = false;
    DelayBufferClose();
    if (m_sink != nullptr) {
        // Raised before the draw is asked for, so a sink that draws from inside NeedDraw already
        // finds it set.
        m_textureFree = true;
        m_sink->NeedDraw(this);
    }
}

bool SwfPlayerImpl::DelayBufferOpen()
{
    // From here to its first frame drawn, the page's open is bounded as a
    // whole, beside each operation's own bound.
    m_engine.begin_open();
    Log(false, "DelayBufferOpen");
    // Without a description the clip and step lists stay empty, and GetFrameCount and
    // GetGroupCount both answer 1.
    if (!m_xmlData.empty()) {
        ParseMovieXml(m_xmlData);
        ParseClipFirstVisible();
        CalcClipStep();
        BsplinePaths();
        CalcGroupClipMap();
    }
    if (m_swfData.size() >= kPictureTestMinimum) {
        m_isJpeg = StartsWith(m_swfData, kJfifSignature, sizeof(kJfifSignature));
        m_isBmp = StartsWith(m_swfData, kBmpSignature, sizeof(kBmpSignature));
    }
    const bool picture = m_isJpeg || m_isBmp;
    // The engine reads its input through non-const pointers; the template
    // is copied so the built-in bytes stay read-only.
    std::string pictureTemplate(reinterpret_cast<const char*>(kPictureTemplate), kPictureTemplateSize);
    int version = 0;
    int width = 0;
    int height = 0;
    // A picture page takes its version and size from the template movie, not from the picture, and
    // skips the texture limit.
    if (picture) {
        get_movie_info_mem(&pictureTemplate[0], kPictureTemplateSize, &version, &width, &height, nullptr, nullptr);
    } else {
        if (m_textureLimit > 0) {
            const int count = CountTextureTags(m_swfData);
            // The limit itself is already too many: with a limit of 5, a count of 4 passes and 5
            // is refused. A negative count is refused too.
            if (count < 0 || count >= m_textureLimit) {
                Log(true, "swf textrue count out limit [ERROR] (current = %d / limit = %d)", count, m_textureLimit);
                return false;
            }
            Log(false, "swf textrue count out limit (current = %d / limit = %d)", count, m_textureLimit);
        }
        get_movie_info_mem(&m_swfData[0], static_cast<int>(m_swfData.size()), &version, &width, &height, nullptr,
                           nullptr);
        Log(false, "SWF size = %d", static_cast<int>(m_swfData.size()));
    }
    m_version = version;
    // version starts at 0, so data for which the engine reports no version ends here.
    if (m_version < 1) {
        DelayBufferClose();
        Log(true, "SWF page refused: %s", "neither a SWF page nor a JPEG or BMP picture");
        Log(true, "SWF version null");
        return false;
    }
    Log(false, "version=(%d)", m_version);
    if (picture) {
        set_replace_img(m_swfData.data(), static_cast<int>(m_swfData.size()));
        m_def = create_movie_mem(&pictureTemplate[0], kPictureTemplateSize);
    } else {
        m_def = create_movie_mem(&m_swfData[0], static_cast<int>(m_swfData.size()));
        set_replace_img(nullptr, 0);
    }
    // The page's bytes decide what the engine builds: say why they were
    // refused, or where they ran out. A picture page is its picture:
    // whatever stopped it refused the page.
    const page_budget& budget = current_page_budget();
    if (m_def == nullptr && budget.get_refusal() != nullptr) {
        Log(true, "SWF page refused: %s", budget.get_refusal());
    } else if (const char* limit = budget.get_note()) {
        // A plain movie that ran into a limit still opens with what was built; a picture page is
        // closed instead.
        Log(true, m_def != nullptr && !picture ? "SWF page cut short: %s" : "SWF page refused: %s", limit);
        if (picture) {
            DelayBufferClose();
            return false;
        }
    }
    if (m_def == nullptr) {
        Log(true, "fail to create movie");
        DelayBufferClose();
        return false;
    }
    Log(false, "SWF size = (%d, %d)", m_def->get_width(), m_def->get_height());
    m_root = m_def->create_instance();
    if (m_root == nullptr) {
        DelayBufferClose();
        return false;
    }
    m_root->advance(0);
    ParseMovieClipInfo();
    if (m_sink != nullptr) {
        Log(false, "OnOpenComplete id = (%d)", m_docId);
        // The host hears of the page before OpenFile returns and before the first group is shown.
        // m_def is already set, so SetOrgSize takes effect from inside this call.
        m_sink->OnOpenComplete(this, m_docId);
    }
    PrintAllCharcter();
    ProcessChangeForDraw();
    // The start is animated only if rootType is among the names the constructor registered.
    GotoGroup(0, IsRegisteredRootType(rootType));
    TestAutoTrigger();
    Log(false, "-------------------------------->>>>");
    CallOnTimer();
    LogCut();
    return true;
}

// May run with nothing open or twice in a row: clearing empty members and deleting null do
// nothing, so failure paths call it freely. It leaves m_loaded, the document id and the texture
// limit alone.
void SwfPlayerImpl::DelayBufferClose()
{
    Log(false, "DelayBufferClose");
    CallKillTimer();
    free_all_resource();
    rootType.clear();
    rootSpeed.clear();
    // The next two members hold plain pointers to clips, so they are emptied together with the
    // owning list.
    m_clips.clear();
    m_stepHeads.clear();
    m_sharedTargets.clear();
    autoPlay = false;
    stepMovie = 0;
    stepEnter = 0;
    m_windowBegin = 0;
    m_windowEnd = 0;
    m_step = 0;
    m_rootMasks.clear();
    m_clipMasks.clear();
    m_visible.clear();
    m_firstVisible.clear();
    m_version = 0;
    m_isJpeg = false;
    m_isBmp = false;
    set_replace_img(nullptr, 0);
    m_orgWidth = 0;
    m_orgHeight = 0;
    // The instance goes before the definition that created it.
    delete m_root;
    m_root = nullptr;
    delete m_def;
    m_def = nullptr;
    m_swfData.clear();
    m_xmlData.clear();
}

// Each side is overridden on its own, and 0 means the movie's own size: SetOrgSize(0, 600) keeps
// the movie's width and reports a height of 600. Closing the page drops both values.
void SwfPlayerImpl::SetOrgSize(int width, int height)
{
    if (m_def == nullptr)
        return;
    m_orgWidth = width;
    m_orgHeight = height;
}

int SwfPlayerImpl::GetOrgWidth()
{
    if (m_orgWidth != 0)
        return m_orgWidth;
    return m_def != nullptr ? m_def->get_width() : 0;
}

int SwfPlayerImpl::GetOrgHeight()
{
    if (m_orgHeight != 0)
        return m_orgHeight;
    return m_def != nullptr ? m_def->get_height() : 0;
}

int SwfPlayerImpl::PreReadTextureCount(void* data, int size)
{
    engine_scope scope(&m_engine);
    if (data == nullptr || size <= 9)
        return 0;
    return movie_def_impl::count_movie_mem_tag(data, size);
}

int SwfPlayerImpl::PreReadTextureCount(const char* path)
{
    engine_scope scope(&m_engine);
    std::string data;
    // Reads into a local string, so the open page's data is untouched. A result of 0 can also mean
    // that the file could not be read.
    if (path == nullptr || path[0] == '\0' || !ReadPageFile(path, &data))
        return 0;
    return CountTextureTags(data);
}
