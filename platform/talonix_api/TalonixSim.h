// Exports of the simulated device library that the real library does not
// have. Only tests and tools use them; the program never does.
#pragma once

#include "TalonixApi.h"

// Brings the simulator back to its just-loaded state: stops the research
// thread, frees the whole device table (every pointer GetDevices handed out
// becomes invalid), closes the call log, and forgets the configuration, so
// the next export rereads TALONIX_SIM_CONFIG / TALONIX_SIM_LOG and starts a
// new (truncated) call log. Call it only while no other thread is inside the
// library. Returns 1.
TALONIX_API int TalonixSimReset();
