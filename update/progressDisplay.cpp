// The single console progress line, redrawn in place by a carriage return.
#include "update/progressDisplay.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/Texts.h"
#include "app/Application.h"

namespace {
constexpr int BAR_POSITIONS = 25;
} // namespace

std::string progressBar(int value, int divisor)
{
    std::string bar = cvText::PROGRESS_BAR;
    // A payload outside 0..100 would need positions the bar does not have.
    if (divisor <= 0 || value <= 0)
        return bar;
    const int count = std::min(value / divisor, BAR_POSITIONS);
    bar.replace(1, static_cast<std::string::size_type>(count), static_cast<std::string::size_type>(count), '#');
    return bar;
}

void cvUpgrade::drawProgress(const std::string& label, int value, int divisor, ProgressTrailer trailer)
{
    std::printf("\r%s%s%4d%s", label.c_str(), progressBar(value, divisor).c_str(), value, "%");
    std::fflush(stdout);
    if (trailer.kind == ProgressTrailer::Rate && trailer.value >= 0)
        std::printf(" %5d KB/sec", trailer.value);
    else if (trailer.kind == ProgressTrailer::QueueSize && trailer.value > 0 && settings.debug)
        std::printf("     Queue size: [%3d]", trailer.value);
    std::fflush(stdout);
}

void cvUpgrade::endProgressLine()
{
    out().endProgress();
}
