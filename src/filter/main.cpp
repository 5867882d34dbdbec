/*
 * The filter's entry point: the whole job runs in RunFilter.
 */
#include "filter/page_loop.h"

// RunFilter's result is the exit status: 1 when anything in the job failed, else 0.
int main(int argc, char** argv) { return RunFilter(argc, argv); }
