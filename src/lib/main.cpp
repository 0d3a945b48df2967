/*
 * Entry point that passes the command line to run and exits with its result.
 */
#include "lib/run.h"

int main(int argc, char** argv) { return brisklist::run(argc, argv); }
