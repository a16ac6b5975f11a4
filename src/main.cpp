#include "host/run_on_host.h"

int main(int argc, char** argv) { return morval::runMorvalOnHost(argc, argv); }
