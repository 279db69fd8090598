// Zip archives through the system's "zip" and "unzip" programs.
#pragma once

#include <string>

#include "base/export.h"

// Packs `source` into `archive`, encrypted when `password` is not empty.
// 0, or RV_ERROR_FAILURE when zip cannot run or reports a failure.
STROVIK_EXTERN_C int CompressFile(const std::string& source, const std::string& archive, const std::string& password);

// Unpacks `archive` into the current folder, with `password` when it is not
// empty. With neither a password nor `second`, nothing is run and the result
// is 0. 0, or RV_ERROR_FAILURE when unzip cannot run or reports a failure;
// an archive that does not test whole (damaged, or the wrong password)
// unpacks nothing.
STROVIK_EXTERN_C int DecompressFile(const std::string& archive, const std::string& second, const std::string& password);

// Whole folders and single members are not packed or unpacked here: each
// does nothing and answers RV_ERROR_NOT_IMPLEMENTED.
STROVIK_EXTERN_C int CompressPath2File(const std::string& folder, const std::string& archive,
                                       const std::string& password);
STROVIK_EXTERN_C int DecompressFile2Path(const std::string& archive, const std::string& folder,
                                         const std::string& password);
STROVIK_EXTERN_C int DecompressOneFile(const std::string& archive, const std::string& member,
                                       const std::string& password);
