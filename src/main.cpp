#include "host_machine.h"

int main(int argc, char** argv) { return morval::runMorvalOnHost(argc, argv); }
