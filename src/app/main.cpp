#include "lib/run.hpp"

int main(int argc, char** argv) { return korvane::lib::run(argc, argv); }
