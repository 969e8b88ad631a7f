/*
 * Parses the games file into lines that keep their raw text, so text() writes back every line,
 * while presetFor and bind look only at lines marked as bindings. GamePresetSwitch separately
 * tracks the last scene game and whether the user's preset is held, and turns each change into one
 * step.
 */
#include "GameBindings.h"

#include <algorithm>

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

}  // namespace

GameBindings GameBindings::parse(const std::string& text) {
    GameBindings bindings;
    // A leading byte order mark is skipped here, and text() never writes one back.
    size_t start = text.rfind(kBom, 0) == 0 ? 3 : 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string raw = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A final newline ends the loop without adding an empty line, and the CR of a CR LF ending
        // is dropped below.
        start = end == std::string::npos ? text.size() : end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        ++number;
        Line line{raw, false, {}, {}};
        const size_t tab = raw.find('\t');
        if (tab != std::string::npos && raw.find('\t', tab + 1) == std::string::npos && tab > 0 &&
            tab + 1 < raw.size()) {
            line.key = raw.substr(0, tab);
            line.preset = raw.substr(tab + 1);
            // The first line for a key wins: a later duplicate is kept but is not a binding.
            line.binding = !bindings.presetFor(line.key);
        }
        // Blank lines are kept but not reported as ignored.
        if (!line.binding && !raw.empty()) bindings.ignored_.push_back(number);
        bindings.lines_.push_back(std::move(line));
    }
    return bindings;
}

std::string GameBindings::text() const {
    std::string out;
    for (const Line& line : lines_) out += line.raw + "\r\n";
    return out;
}

const std::string* GameBindings::presetFor(const std::string& key) const {
    for (const Line& line : lines_)
        if (line.binding && line.key == key) return &line.preset;
    return nullptr;
}

void GameBindings::bind(const std::string& key, const std::string& preset) {
    // Replaces the first binding line for the key, raw text included; unbound duplicates of the
    // key stay as they were.
    Line bound{key + "\t" + preset, true, key, preset};
    auto found =
        std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return line.binding && line.key == key; });
    if (found != lines_.end())
        *found = bound;
    else
        lines_.push_back(bound);
}

bool GameBindings::empty() const {
    return std::none_of(lines_.begin(), lines_.end(), [](const Line& line) { return line.binding; });
}

GamePresetSwitch::Step GamePresetSwitch::sceneChanged(const std::string& game, const std::string* bound,
                                                      bool boundExists) {
    // Example: A bound, then B bound gives ApplyBound with keepUserFirst true, then false; "" then
    // gives RestoreUser. MissingPreset leaves holding_ unchanged.
    if (game == game_) return {};
    game_ = game;
    if (game.empty()) {
        if (!holding_) return {};
        holding_ = false;
        return {Kind::RestoreUser, "", false};
    }
    if (!bound) return {};
    if (!boundExists) return {Kind::MissingPreset, *bound, false};
    const bool first = !holding_;
    holding_ = true;
    return {Kind::ApplyBound, *bound, first};
}
