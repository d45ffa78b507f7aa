// The run driver: the stages of one conversion, in order.
#pragma once

// One whole conversion for the command line; returns the exit status.
int run_converter(int argc, const char* const* argv);
