#include "CommandLine.h"

// Zarnovik built without its window: every run is a command-line run.
int main(int argc, char* argv[]) {
    return zarnovik::RunCommandLine(argc, argv);
}
