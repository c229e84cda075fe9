// Prints the page bridge script, for the script's own tests.
#include <iostream>

#include "shell/bridge_script.hpp"

int main() {
  std::cout << korvane::shell::bridge_script();
  return 0;
}
