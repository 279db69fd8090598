// Told by CFLVRecorder which files it has just published and deleted.
#pragma once

#include <list>
#include <string>

#include "base/types.h"

class IFLVRecorderSink
{
public:
    // Names within the recorder's folder: the index files just written and
    // the segment files just deleted. bDone is always TRUE.
    virtual void OnRecordFiles(const std::list<std::string>& saved, const std::list<std::string>& removed,
                               BOOL bDone) = 0;

protected:
    virtual ~IFLVRecorderSink() = default;
};
