// What the settings pages (1 VR compatibility, 2 demonstration, 3 native
// games, 5 knuckles fix) are made of: sliders with their caption and value
// labels, on/off switches, and the plain controls of a page's table; and the
// page that makes them from its tables and keeps them and the parameters in
// step. Per-channel settings belong to the targeted channel. Main thread only.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "../devices/OutputChannel.h"
#include "../settings/ChannelParameters.h"
#include "../ui/UiControl.h"
#include "ControlIds.h"
#include "Page.h"

namespace setting_controls {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
constexpr DWORD kStatic = WS_CHILD | WS_VISIBLE | SS_OWNERDRAW;

// The value label's text for a slider's value, in the slider's unit.
std::wstring decimalLabel(int value);
std::wstring thousandthsLabel(int value);
std::wstring tenthsLabel(int value);

}  // namespace setting_controls

// What a slider stands for: a parameter of the targeted channel (the
// parameter table's row) or a global one, read and set in the slider's own
// unit, and the slider's range.
struct SliderParameter {
    int (*value)();
    void (*apply)(int position);
    std::wstring (*label)(int value);
    ControlRange range;
    bool perChannel = false;
};

template <int32_t PresetChannelRecord::*field>
int targetedChannelValue() {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    return parameter.get(outputChannel(-1));
}

template <int32_t PresetChannelRecord::*field>
void setTargetedChannelValue(int position) {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    parameter.set(outputChannel(-1), position);
}

template <int32_t PresetChannelRecord::*field>
constexpr SliderParameter channelSlider() {
    return {targetedChannelValue<field>, setTargetedChannelValue<field>, setting_controls::decimalLabel,
            channelParameter(field).range, true};
}

struct SliderRow {
    int id;
    const wchar_t* title;
    int captionId;
    const wchar_t* caption;
    int captionX, captionY, captionWidth;
    int valueId;
    int valueX, valueY, valueWidth;
    int x, y, width, height;
    int page;
    bool advancedOnly;
    SliderParameter parameter;
};

// An on/off switch: a flag of the targeted channel (the parameter table's
// row) or a global one.
struct SwitchRow {
    int id;
    bool (*on)();
    void (*toggle)();
    bool perChannel = false;
};

template <bool PresetChannelRecord::*field>
bool targetedChannelFlag() {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    return parameter.get(outputChannel(-1)) != 0;
}

template <bool PresetChannelRecord::*field>
void toggleTargetedChannelFlag() {
    constexpr const ChannelParameter& parameter = channelParameter(field);
    OutputChannel& channel = outputChannel(-1);
    parameter.set(channel, parameter.get(channel) == 0);
}

template <bool PresetChannelRecord::*field>
constexpr SwitchRow channelSwitch(int id) {
    return {id, targetedChannelFlag<field>, toggleTargetedChannelFlag<field>, true};
}

// A page of settings made from its three tables: sliders first, then the
// other controls in creation order; the switches are some of those controls
// (in the order they are redrawn when another channel is targeted).
class SettingsPage : public Page {
public:
    SettingsPage(std::span<const SliderRow> sliders, std::span<const SwitchRow> switches,
                 std::span<const ControlRow> controls)
        : sliders_(sliders), switches_(switches), controls_(controls) {}

    void build(const PageContext& context) override;
    bool command(const PageContext& context, int id, HWND from) override;
    bool draw(const PageContext& context, const DRAWITEMSTRUCT& item) override;
    bool sliderMoved(const PageContext& context, HWND slider, int code) override;
    void refresh(const PageContext& context) override;
    void channelTargeted(const PageContext& context) override;
    void presetApplied(const PageContext& context) override;

protected:
    // After one row of the control table was made (`created`: its window).
    virtual void controlCreated(const PageContext&, const ControlRow&, HWND /*created*/) {}
    // The page's own commands and looks, asked before the tables' ones.
    virtual bool ownCommand(const PageContext&, int /*id*/) { return false; }
    virtual bool drawOwn(const PageContext&, const DRAWITEMSTRUCT&) { return false; }

    // Shows a parameter on its slider (clamped by the slider) and its label
    // (the value itself, even outside the slider's range).
    void showSlider(const PageContext& context, int id) const;
    const SwitchRow* switchRow(int id) const;

private:
    const SliderRow* sliderRow(int id) const;
    bool isValueLabelOrCaption(int id) const;
    void createSlider(const PageContext& context, const SliderRow& row) const;

    std::span<const SliderRow> sliders_;
    std::span<const SwitchRow> switches_;
    std::span<const ControlRow> controls_;
};

// Drawing and showing, shared by the settings pages.
namespace setting_controls {

void drawToggle(const DRAWITEMSTRUCT& item, bool on);
void drawPlainButton(const DRAWITEMSTRUCT& item);
// A status line or a value label: black on light grey.
void drawStatusText(const DRAWITEMSTRUCT& item);
// A heading: bold light grey on the background.
void drawHeading(const DRAWITEMSTRUCT& item);
void redrawControl(const PageContext& context, int id);
// Sets a status line's text; the line repaints only when it changed.
void showStatusText(const PageContext& context, int id, const std::wstring& text);

}  // namespace setting_controls
