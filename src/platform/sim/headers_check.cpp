#include "platform/sim/sim.hpp"
