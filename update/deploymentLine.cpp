/*
 * Prints a tag as one line, "ft 40" becoming "i cv ft 40".
 */
#include "update/deploymentLine.h"

#include "app/Console.h"

void printDeploymentLine(const std::string& tag)
{
    printText("i cv " + tag + "\n");
}
