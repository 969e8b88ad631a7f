// An online update as a user takes it, for the tests of the release: a local
// update server offers it, the installed companion finds it at start and
// the user answers its two message boxes.
#pragma once

#include <string>

#include "CompanionProcess.h"
#include "LocalUpdateServer.h"
#include "WindowDriver.h"

// Serves `version` and `archive` as the update (a fatal failure when the
// server did not start).
void offerUpdate(LocalUpdateServer& server, const std::string& version, const std::string& archive);

// Starts `companion` checking `server`, answers "install it now" and then
// "up to date" through `boxes`, and waits until the program ends for the
// installation; its exit code goes to `exitCode`. Call it through
// ASSERT_NO_FATAL_FAILURE.
void takeOfferedUpdate(CompanionProcess& companion, const WindowDriver& boxes, const LocalUpdateServer& server,
                       long& exitCode);
