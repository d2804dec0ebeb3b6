// ordctl: the command-line installer of the Ordan platform.
#include "cmd/execute.h"

int main(int argc, char** argv) { return cmd::Main(argc, argv); }
