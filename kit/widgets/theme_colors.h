#pragma once
// The dark palette. Each colour has one role; windows take these names instead of
// writing numbers, so the look stays one across the programs.
#include <QColor>

namespace kovo::colors {

// Colours the themed controls paint with.
inline constexpr QRgb Accent = 0xFFF2B705;            // pressed frame, selection bar, progress
inline constexpr QRgb DisabledFace = 0xFF1C232B;      // disabled button face
inline constexpr QRgb DisabledText = 0xFF586270;      // disabled text of every control
inline constexpr QRgb SelectedItem = 0xFF243346;      // selected list/tree item, hot menu item
inline constexpr QRgb SelectedText = 0xFFFFFFFF;      // selected list item text
inline constexpr QRgb ProgressBackground = 0xFF0B1118;
inline constexpr QRgb TrackGroove = 0xFF2C3A4E;       // also menu separators
inline constexpr QRgb TrackThumb = 0xFFDCE4EE;
inline constexpr QRgb TrackNoParent = 0xFF1C2532;     // slider background without a parent
inline constexpr QRgb MenuBar = 0xFF0A0F16;
inline constexpr QRgb MenuDropDown = 0xFF1C2532;
inline constexpr QRgb MenuText = 0xFFDCE4EE;

// Lamp faces and texts by state (see status_lamp.h).
inline constexpr QRgb LampOnFace = 0xFF203220, LampOnText = 0xFF5BE38E;
inline constexpr QRgb LampWaitFace = 0xFF3A2C08, LampWaitText = 0xFFF2B705;
inline constexpr QRgb LampFailFace = 0xFF3A1212, LampFailText = 0xFFFF7A6E;
inline constexpr QRgb LampOffFace = 0xFF1A212B, LampOffText = 0xFF7D8898;
inline constexpr QRgb LampLabelOff = 0xFF8796AB;  // label beside an OFF lamp

// Colours the windows set on their own controls.
inline constexpr QRgb WindowBackground = 0xFF121923;
inline constexpr QRgb GroupPanel = 0xFF1C2532;
inline constexpr QRgb GroupTitleStrip = 0xFF0E141D;
inline constexpr QRgb GroupTitleText = 0xFFF2B705;    // bold, B612
inline constexpr QRgb HeaderBar = 0xFF0A0F16;         // header and button bars
inline constexpr QRgb EditBackground = 0xFF243042;
inline constexpr QRgb ListBackground = 0xFF0B1118;    // lists, memos and trees
inline constexpr QRgb NormalText = 0xFFDCE4EE;
inline constexpr QRgb SecondaryText = 0xFF8796AB;     // status and version labels
inline constexpr QRgb MemoText = 0xFFB7C5D8;
inline constexpr QRgb PrimaryButtonFace = 0xFFF2B705, PrimaryButtonText = 0xFF10151C;
inline constexpr QRgb SecondaryButtonText = 0xFFE6EBF5;
inline constexpr QRgb DevicesHeadText = 0xFFCFE3FF, DevicesHeadBackground = 0xFF1F3550;
inline constexpr QRgb ScriptsHeadText = 0xFFFFC9BF, ScriptsHeadBackground = 0xFF4A2222;
inline constexpr QRgb WarningButtonText = 0xFFFF8A7E, WarningButtonBackground = 0xFF5A1C1A;

}  // namespace kovo::colors
