// The fixture of tests that run whole updates of the emulated enclosure: they
// need root, as the driver does, and an image carrying 3.60 in `image_`, in a
// temporary directory `dir_` the test may use for logs and files of its own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "sim/TestImage.h"
#include "support/TestSupport.h"

class WholeUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getuid() != 0)
            GTEST_SKIP() << "the driver refuses to run without root";
        ASSERT_FALSE(dir_.path().empty());
        image_ = dir_.path() + "/image.bin";
        std::ofstream(image_, std::ios::binary) << imageBytes(ImageShape{});
    }

    TemporaryDirectory dir_;
    std::string image_;
};
