/*
 * Builds the text announcing a firmware update, adding the step position only when stepTotal is
 * above zero.
 */
#include "update/updateStepText.h"

#include "update/versionCode.h"

std::string updateStepText(int versionCode, int step, int stepTotal)
{
    std::string text = "Updating CV firmware to version " + formatVersionCode(versionCode) + " ...";
    if (stepTotal > 0)
        text += " Step " + std::to_string(step) + " of " + std::to_string(stepTotal);
    return text;
}
