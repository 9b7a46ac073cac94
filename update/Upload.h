// Sending one firmware image to the controller of the session.
#pragma once

#include <string>

#include "commands/CommandClient.h"

class cvUpgrade;

// Shows each new upload figure once: a rising percentage for the deployment
// manager, a new bar position on the console.
class cvUploadProgressView {
public:
    cvUploadProgressView(cvUpgrade& app, bool intermediate) : app_(app), intermediate_(intermediate) {}
    void show(const cvUploadProgress& progress);

private:
    cvUpgrade& app_;
    bool intermediate_;
    int last_ = 0;
    int stallShown_ = 0; // seconds of the stall on the bar line; 0 while it shows the rate
    bool stallLogged_ = false;
};

// Uploads the image into app.enclosure.fileToken while showing its progress;
// 0, or the status already reported.
int uploadImage(cvUpgrade& app, const std::string& imagePath, bool intermediate);
