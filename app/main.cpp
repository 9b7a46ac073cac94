/*
 * Hands the command line to runProgram, which does the work.
 */
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    runProgram(argc, argv);
}
