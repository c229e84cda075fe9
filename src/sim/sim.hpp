#pragma once
// The simulated desktop: a stand-in for the target application and the operating system's
// automation services, written from what the driver expects of them.
//
// Build a target with TargetBuilder (builder.hpp), read one from a scenario file (scenario.hpp)
// or derive one from a guide (mirror.hpp); put it on a Desktop (desktop.hpp) and hand
// desktop.platform() to the code under test. Time is virtual: sleeping on desktop.clock() runs
// the target's scheduled screen changes at once. Afterwards desktop.world().record() (or
// record_json()) tells which screens were shown, what their fields held when they were left,
// which buttons were pressed, which scripts ran, and how many element references are alive.
//
//   sim::Desktop desktop(sim::TargetBuilder()
//       .frontmost()
//       .screen("Let's enter your charities one at a time")
//         .text_field("Name of charity").format(sim::FieldFormat::Plain)
//         .popup("State", sim::us_state_names())
//         .button("Continue")
//       .screen("Your charities and donations")
//       .build());
//   auto& p = desktop.platform();            // platform::Platform&
//   p.clock.sleep_for(std::chrono::seconds(15));   // microseconds of real time
//   sim::Record r = desktop.world().record();
//
// The model (World) does no I/O and is guarded by one mutex; a process deployment serves the
// same World over a socket and advances it from a real clock.
#include "sim/builder.hpp"
#include "sim/definitions.hpp"
#include "sim/desktop.hpp"
#include "sim/mirror.hpp"
#include "sim/record.hpp"
#include "sim/scenario.hpp"
#include "sim/world.hpp"
