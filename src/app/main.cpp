/*
 * Hands the command line and this build's settings to start-up.
 */
#include "app/build_settings.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  return app::binary_main(argc, argv, app::build_settings());
}
