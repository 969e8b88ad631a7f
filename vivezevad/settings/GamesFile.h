// "Games.txt" on disk: read once at start-up (each line that means nothing
// is logged then, and kept), written whole when the user binds a game.
// Main thread only.
#pragma once

#include <string>

#include "GameBindings.h"

constexpr wchar_t kGamesFileName[] = L"Games.txt";

// The bindings read by loadGameBindings (none before).
const GameBindings& gameBindings();
void loadGameBindings();
// Binds the game to the preset (both UTF-8) and writes the file; false,
// with a log line, when it could not be written (the binding then holds
// until the program ends).
bool bindGame(const std::string& key, const std::string& preset);
