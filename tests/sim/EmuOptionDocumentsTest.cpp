#include <gtest/gtest.h>

#include "sim/EmuOptions.h"
#include "support/OptionDocuments.h"

namespace {

// cvemu's usage line names every option it accepts.
TEST(EmuOptionDocuments, ManualAndCompletionNameExactlyTheUsageOptions)
{
    const std::set<std::string> accepted = optionWords(EMU_USAGE);
    ASSERT_EQ(accepted.count("--watch-stdin"), 1u);
    // Its examples show cvupgrade's options too: the synopsis and the
    // options section name the emulator's own.
    const std::string manual = readDocument(std::string(CV_SOURCE_DIR) + "/docs/man/cvemu.1");
    EXPECT_EQ(manPageOptions(manSection(manual, "SYNOPSIS")), accepted);
    EXPECT_EQ(manPageOptions(manSection(manual, "OPTIONS")), accepted);
    const std::string script = readDocument(std::string(CV_SOURCE_DIR) + "/packaging/completion/cvemu");
    EXPECT_EQ(completionOffers(script), accepted);
    EXPECT_EQ(completionValueOptions(script),
              (std::set<std::string>{"--address", "--scenario", "--cert", "--key", "--record"}));
}

} // namespace
