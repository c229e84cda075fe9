#include "app/run.hpp"

int main(int argc, char** argv) { return korvane::app::run(argc, argv); }
