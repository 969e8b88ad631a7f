// Start-up and the way out of the companion.
#pragma once

// The one way out of the program: tears the services down in a fixed order,
// stops every rumble and ends the process with `exitCode`. Never returns.
[[noreturn]] void exitVivezevad(int exitCode);

// Steps of the way out short of ending the process: stops taking native
// requests, stops every rumble, releases the knuckles fix. Also what a
// Windows session end does, since Windows then ends the process itself.
void shutdownServices();
