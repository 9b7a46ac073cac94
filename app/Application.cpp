#include "app/Application.h"

#include <cstdlib>

namespace {

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

cvUpgrade::cvUpgrade()
    : environmentAddress(environmentValue("CV_ADDRESS")), environmentUserName(environmentValue("CV_USERNAME")),
      environmentPassword(environmentValue("CV_PASSWORD"))
{
}
