// The readers of send-list files and of LINPlugin.xml under libFuzzer: each
// input is imported as a list file, saved over as one, read as the send
// dialog's settings when it is shown, and saved over when it is closed.
// Nothing may crash or hang, the text is always read as the parser reads
// it, what was read is written back as it stood, and every list read saves
// and reads back.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SendListFile.h"
#include "XmlListText.h"

namespace fs = std::filesystem;

namespace {

// The files of one run, in a folder of their own.
struct Files {
    std::string dir, list, ini, xml;
    Files()
    {
        dir = (fs::temp_directory_path() / "lin_fuzz_XXXXXX").string();
        if (!::mkdtemp(&dir[0])) abort();
        fs::create_directories(dir + "/AppInfo");
        list = dir + "/list.sl";
        ini = dir + "/AppInfo/LINInfo.ini";
        xml = LinPluginFile(dir);
    }
    ~Files()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void Write(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Files kept aside beside LINPlugin.xml: removed, so the folder stays small.
void RemoveKeptAside(const std::string& xml)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(xml).parent_path(), ec))
        if (e.path().filename().string().rfind("LINPlugin.xml.bad", 0) == 0) fs::remove(e.path(), ec);
}

t_SendListItem Entry()
{
    t_SendListItem it;
    it.info.byID = 0x3C;
    it.info.byLen = 2;
    it.strName = "发送";
    return it;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Files files;
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Read as the parser reads it, and written back byte for byte.
    CXmlListDoc doc;
    const XmlTextResult parsed = ParseXmlText(text, doc, LIN_XML_MAX_ATTRIBUTES);
    if (parsed.status == XmlTextStatus::NotXml && parsed.nError == XML_TEXT_NOT_FOLLOWED) abort();
    std::string out;
    if (parsed.Ok() && (!XmlDocumentText(doc, out, LIN_XML_MAX_ATTRIBUTES) || out != text)) abort();

    // Import, save the list read back over the file, then another list.
    Write(files.list, text);
    std::vector<t_SendListItem> list;
    const SendFileResult imported = ImportSendList(files.list, list);
    SendFileMessage(imported);
    if (imported.Ok()) {
        if (!SaveSendList(files.list, list).Ok()) abort();
        std::vector<t_SendListItem> again;
        if (!ImportSendList(files.list, again).Ok() || again.size() != list.size()) abort();
    }
    if (!SaveSendList(files.list, {Entry()}).Ok()) abort();
    std::vector<t_SendListItem> back;
    if (!ImportSendList(files.list, back).Ok() || back.size() != 1) abort();

    // The dialog shown, then closed over the same text.
    Write(files.xml, text);
    CSendSettings settings(files.ini, files.xml);
    t_SendEditValues edits;
    std::vector<t_SendListItem> shown;
    SendFileMessage(settings.LoadSettings(edits, shown).result);
    Write(files.xml, text);
    const SendFileResult closed = settings.SaveSettings(edits, shown);
    if (!closed.Ok()) abort();
    if (!settings.LoadSettings(edits, back).bListRead || back.size() != shown.size()) abort();
    RemoveKeptAside(files.xml);
    return 0;
}
