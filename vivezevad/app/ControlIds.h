// Every control id of the main window, in one place. The numbers are fixed:
// tests and tools drive the window by them, so a control keeps its number
// when it moves between pages or files. Several controls of page 4 share
// one id per kind (one per column or per device box).
#pragma once

// On every page: the program's switches, the tab bar, the banner, the two
// global switches, the targeted-channel selector and the preset bar.
constexpr int kIdAdvancedSwitch = 1452;
constexpr int kIdStartWithWindowsSwitch = 1750;
constexpr int kIdMinimiseToTraySwitch = 1751;
constexpr int kIdTabSteamVR = 136;
constexpr int kIdTabDemo = 137;
constexpr int kIdTabNative = 138;
constexpr int kIdTabChannels = 144;
constexpr int kIdTabKnucklesFix = 1453;
constexpr int kIdTabIconSteamVR = 181;
constexpr int kIdTabIconDemo = 182;
constexpr int kIdTabIconNative = 183;
constexpr int kIdTabIconChannels = 190;
constexpr int kIdTabIconKnucklesFix = 1911;
constexpr int kIdBanner = 175;
constexpr int kIdAutoResearchSwitch = 129;
constexpr int kIdAutoResearchIcon = 184;
constexpr int kIdRendererSwitch = 112;
constexpr int kIdRendererIcon = 185;
constexpr int kIdTargetChannelHeading = 173;
constexpr int kIdTargetChannelSelector = 126;
constexpr int kIdPresetHeading = 172;
constexpr int kIdPresetSelector = 125;
constexpr int kIdPresetIcon = 188;
constexpr int kIdSavePreset = 127;
constexpr int kIdDeletePreset = 128;
constexpr int kIdPresetPanel = 174;
constexpr int kIdUseForGame = 1762;

// Page 1, VR compatibility. Each slider has a caption and a value label.
constexpr int kIdBackwardCompatibilitySwitch = 101;
constexpr int kIdBackwardCompatibilityIcon = 187;  // a child of the switch, not of the window
constexpr int kIdLeftHandHeading = 170;
constexpr int kIdRightHandHeading = 171;
constexpr int kIdListenLeftSwitch = 102;
constexpr int kIdListenRightSwitch = 104;
constexpr int kIdLeftAsKickSwitch = 105;
constexpr int kIdLeftAsRumbleSwitch = 106;
constexpr int kIdRightAsKickSwitch = 107;
constexpr int kIdRightAsRumbleSwitch = 108;
constexpr int kIdVrRuntimeStatus = 1745;
constexpr int kIdStartWithVrRuntimeSwitch = 1760;
constexpr int kIdStartWithVrRuntimeCaption = 1761;
constexpr int kIdKickThresholdSlider = 114, kIdKickThresholdCaption = 146, kIdKickThresholdValue = 147;
constexpr int kIdBigRumbleThresholdSlider = 115, kIdBigRumbleThresholdCaption = 148, kIdBigRumbleThresholdValue = 149;
constexpr int kIdRumbleThresholdSlider = 1244, kIdRumbleThresholdCaption = 1737, kIdRumbleThresholdValue = 1738;
constexpr int kIdKickPowerSlider = 116, kIdKickPowerCaption = 150, kIdKickPowerValue = 151;
constexpr int kIdMinRumbleDurationSlider = 117, kIdMinRumbleDurationCaption = 152, kIdMinRumbleDurationValue = 153;
constexpr int kIdMinShotDelaySlider = 124, kIdMinShotDelayCaption = 168, kIdMinShotDelayValue = 169;

// Page 2, demonstration.
constexpr int kIdDemoKickSwitch = 109;
constexpr int kIdDemoRumbleSwitch = 110;
constexpr int kIdSingleShotButton = 130;
constexpr int kIdAutoShotButton = 131;
constexpr int kIdSniperButton = 132;
constexpr int kIdP90Button = 133;
constexpr int kIdM16Button = 134;
constexpr int kIdPkmButton = 135;
constexpr int kIdLaserGunButton = 113;
constexpr int kIdShotFrequencySlider = 118, kIdShotFrequencyCaption = 154, kIdShotFrequencyValue = 155;
constexpr int kIdDemoRumbleDurationSlider = 119, kIdDemoRumbleDurationCaption = 156, kIdDemoRumbleDurationValue = 157;
constexpr int kIdDemoKickPowerSlider = 120, kIdDemoKickPowerCaption = 158, kIdDemoKickPowerValue = 159;
constexpr int kIdDemoRumblePowerSlider = 121, kIdDemoRumblePowerCaption = 160, kIdDemoRumblePowerValue = 161;

// Page 3, native games.
constexpr int kIdNativePipeStatus = 1741;
constexpr int kIdNativeKickCoefSlider = 122, kIdNativeKickCoefCaption = 166, kIdNativeKickCoefValue = 164;
constexpr int kIdNativeRumbleCoefSlider = 123, kIdNativeRumbleCoefCaption = 167, kIdNativeRumbleCoefValue = 165;
constexpr int kIdNativeDurationCoefSlider = 1241, kIdNativeDurationCoefCaption = 1731,
              kIdNativeDurationCoefValue = 1732;

// Page 4, channels binding: per column a name button, an "Add output" list,
// the two page buttons, the power cap (caption, value and slider: the value
// and the slider numbered from a base by column) and five device boxes with
// their two buttons; one "Save channels order" button.
constexpr int kIdChannelNameButton = 192;
constexpr int kIdDeviceBox = 193;
constexpr int kIdRemoveDevice = 194;
constexpr int kIdIdentifyDevice = 195;
constexpr int kIdChannelSteamVRPage = 196;
constexpr int kIdChannelNativePage = 197;
constexpr int kIdAddOutputList = 426;
constexpr int kIdSaveChannelsOrder = 1451;
constexpr int kIdPowerCapCaption = 1466;
constexpr int kIdPowerCapSliderBase = 1460;  // + column, 0..5
constexpr int kIdPowerCapValueBase = 1470;   // + column, 0..5

// Page 5, knuckles fix.
constexpr int kIdKnucklesFixSwitch = 1131;
constexpr int kIdDriverStatus = 1739;
constexpr int kIdSaveReport = 1747;
constexpr int kIdReportStatus = 1748;
constexpr int kIdAcceleroMaxSlider = 1242, kIdAcceleroMaxCaption = 1733, kIdAcceleroMaxValue = 1734;
constexpr int kIdFreezeDurationSlider = 1243, kIdFreezeDurationCaption = 1735, kIdFreezeDurationValue = 1736;
