// Sending one firmware image to the controller of the session.
#pragma once

#include <string>

#include "commands/CommandClient.h"
#include "update/Reporter.h"
#include "update/UpdateContext.h"

// Shows each new upload figure once: a rising percentage for the deployment
// manager, a new bar position on the console.
class cvUploadProgressView {
public:
    cvUploadProgressView(cvReporter& out, bool intermediate) : out_(out), intermediate_(intermediate) {}
    void show(const cvUploadProgress& progress);

private:
    cvReporter& out_;
    bool intermediate_;
    int last_ = 0;
    int stallShown_ = 0; // seconds of the stall on the bar line; 0 while it shows the rate
    bool stallLogged_ = false;
};

// Uploads the image into context.enclosure.fileToken while showing its progress;
// 0, or the status already reported.
int uploadImage(cvUpdateContext& context, const cvUploadImage& image, bool intermediate);
