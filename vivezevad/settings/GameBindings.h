// Games bound to presets ("Games.txt", beside the presets; users may edit it
// by hand): one line per game, the runtime's application key, a TAB, the
// preset's name; UTF-8 without a byte order mark, each line ended by CR LF.
// A line that does not parse is kept as it is and otherwise ignored.
// And what the preset bar does when the scene's game changes. Free of Win32.
#pragma once

#include <string>
#include <vector>

class GameBindings {
public:
    // Reads the file's text (a byte order mark an editor added is dropped).
    static GameBindings parse(const std::string& text);
    // The file's text: every line kept, in order, each ended by CR LF.
    std::string text() const;

    // The preset bound to the game with this key (UTF-8), or null.
    const std::string* presetFor(const std::string& key) const;
    // Binds the game to `preset`: its line changes, or a line is appended.
    void bind(const std::string& key, const std::string& preset);
    bool empty() const;
    // The lines (numbered from 1) that were kept but mean nothing: no TAB,
    // more than one, an empty key or name, a game bound a second time.
    const std::vector<int>& ignoredLines() const { return ignored_; }

private:
    struct Line {
        std::string raw;
        bool binding = false;
        std::string key, preset;
    };
    std::vector<Line> lines_;
    std::vector<int> ignored_;
};

// The preset bar's part in a game change: a bound game's preset comes in,
// and when no game is in the scene any more the user's own comes back,
// the one shown before the first bound game (a bound game followed straight
// by another keeps it too).
class GamePresetSwitch {
public:
    enum class Kind {
        Nothing,        // no game, a game without a binding, or the same game again
        ApplyBound,     // apply `preset`; keep the user's own first when `keepUserFirst`
        MissingPreset,  // the game is bound to `preset`, which is not in the list: nothing is applied
        RestoreUser,    // bring the user's own preset back
    };
    struct Step {
        Kind kind = Kind::Nothing;
        std::string preset;
        bool keepUserFirst = false;
    };

    // `game`: the scene's game ("" for none); `bound`: its preset or null;
    // `boundExists`: whether that preset is in the list.
    Step sceneChanged(const std::string& game, const std::string* bound, bool boundExists);
    bool holdsUserPreset() const { return holding_; }

private:
    std::string game_;
    bool holding_ = false;
};
