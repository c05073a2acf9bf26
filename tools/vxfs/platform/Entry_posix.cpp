// The process entry point on POSIX: the arguments are bytes already (UTF-8 by convention).
#include "Command.h"

int main(int argc, char** argv) {
    return vxfs::runTool(argc, argv);
}
