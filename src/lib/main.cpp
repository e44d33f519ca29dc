/*
 * Hands the process arguments to lib::binary_main, whose result becomes the exit status.
 */
#include "lib/startup.hpp"

int main(int argc, char** argv) {
  return lib::binary_main(argc, argv);
}
