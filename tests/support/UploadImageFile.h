// An image file as the update procedure hands it to the upload: open, its size
// and checksum taken, nothing of its content checked.
#pragma once

#include <string>

#include "commands/UploadImage.h"

inline cvUploadImage uploadImageOf(const std::string& path)
{
    cvUploadImage image;
    if (openUploadImage(path, image) == cvImageOpening::Opened)
        measureUploadImage(image);
    return image;
}
