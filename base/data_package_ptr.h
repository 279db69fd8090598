// Owner of a heap chain from DuplicatePackage: ends it with DestroyPackage.
#pragma once

#include <memory>

#include "base/data_package.h"

struct CDataPackageDestroyer
{
    void operator()(CDataPackage* data) const { data->DestroyPackage(); }
};

using CDataPackagePtr = std::unique_ptr<CDataPackage, CDataPackageDestroyer>;
