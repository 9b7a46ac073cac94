// Sending one firmware image to the controller of the session.
#pragma once

#include <string>

class cvUpgrade;

// Uploads the image into app.enclosure.fileToken while showing its progress;
// 0, or the status already reported.
int uploadImage(cvUpgrade& app, const std::string& imagePath, bool intermediate);
