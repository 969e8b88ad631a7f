// The texts of the channels page: a device box's label and the line of
// "Channels.txt".
#pragma once

#include <string>
#include <vector>

// "<name>\nBattery : <level>\nConnected" (or "Paired"), at most 199 UTF-16
// units; in a name of 12 or more units the 12th becomes a line break, so
// that a long name takes two lines of the box.
std::wstring deviceBoxText(const std::wstring& name, unsigned battery, bool connected);

// The channels in column order separated by " | "; in each, its device
// names separated by one space, every space in a name written as "_", each
// UTF-16 unit narrowed to its low 8 bits. `narrowedLossily` tells whether
// some name had units outside Latin-1 (which that narrowing changes).
std::string channelsOrderLine(const std::vector<std::vector<std::wstring>>& channels, bool* narrowedLossily = nullptr);
// One name as "Channels.txt" holds it.
std::string channelsFileName(const std::wstring& name);
