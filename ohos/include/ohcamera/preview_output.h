// Host stand-in for a preview output: only released here.
#pragma once

#include "ohcamera/camera.h"

#ifdef __cplusplus
extern "C" {
#endif

Camera_ErrorCode OH_PreviewOutput_Release(Camera_PreviewOutput* previewOutput);

#ifdef __cplusplus
}
#endif
