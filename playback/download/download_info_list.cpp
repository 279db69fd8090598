/*
 * Turns the list of names into one byte string and back through a little-endian stream over a
 * package. Encoding measures first, then writes into a buffer of exactly that size; decoding reads
 * entries until the package is empty.
 */
#include "playback/download/download_info_list.h"

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"

using CListStream = CByteStreamT<CDataPackage, CLittleEndianConvertor>;

std::string EncodeDownloadInfoList(const std::list<std::string>& names)
{
    DWORD size = 0;
    // Two length bytes plus the text: "a.flv" and "b" need 7 + 3 = 10 bytes.
    for (const std::string& name : names)
        size += 2 + static_cast<DWORD>(name.size());
    CDataPackage buffer(size);
    CListStream stream(buffer);
    for (const std::string& name : names)
        stream << name;
    return buffer.FlattenPackage();
}

bool DecodeDownloadInfoList(const std::string& data, std::list<std::string>& names)
{
    CDataPackage buffer(static_cast<DWORD>(data.size()), data.data(), CDataPackage::DONT_DELETE,
                        static_cast<DWORD>(data.size()));
    CListStream stream(buffer);
    while (buffer.GetPackageLength() > 0) {
        std::string name;
        stream >> name;
        // Checked before the push, so a broken entry never reaches the list.
        if (!stream.IsGood())
            return false;
        names.push_back(name);
    }
    return true;
}
