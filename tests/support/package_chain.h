// A chain of packages, each over a blob of its own, holding bytes cut into
// pieces: the sizes are taken in turn and repeated until the bytes run out;
// a size of 0 puts in an empty package (as a drained block of a receive
// chain). The object owns every package; Head() is the chain.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/data_package.h"

class CPackageChain
{
public:
    // pieceSizes must hold a size above 0.
    CPackageChain(const std::string& bytes, const std::vector<size_t>& pieceSizes)
    {
        size_t pos = 0;
        for (size_t i = 0; pos < bytes.size() || m_packages.empty(); ++i) {
            const size_t len = std::min(pieceSizes[i % pieceSizes.size()], bytes.size() - pos);
            auto package = std::make_unique<CDataPackage>(static_cast<DWORD>(len + 16));
            package->Write(bytes.data() + pos, static_cast<DWORD>(len));
            pos += len;
            if (!m_packages.empty()) {
                m_packages.front()->Append(package.get());
            }
            m_packages.push_back(std::move(package));
        }
    }

    CDataPackage& Head() { return *m_packages.front(); }
    size_t Count() const { return m_packages.size(); }

private:
    std::vector<std::unique_ptr<CDataPackage>> m_packages;
};
