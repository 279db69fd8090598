// The one-picture movie through which a JPEG or BMP page is shown: its
// bitmap is the placeholder the engine's replace image stands for.
#pragma once

extern const unsigned char kPictureTemplate[];
extern const int kPictureTemplateSize;
