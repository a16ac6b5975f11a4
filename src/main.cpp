#include "updater/program_flow.h"

int main(int argc, char** argv) { return morval::runMorvalOnHost(argc, argv); }
