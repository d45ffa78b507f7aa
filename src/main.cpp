// The entry point: everything else is in the core library.
#include "run_driver.h"

int main(int argc, char** argv)
{
    return run_converter(argc, argv);
}
