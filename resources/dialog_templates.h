// Dialog templates of the application's own windows, as data.
//
// Positions are dialog units; the windows convert them with the metrics of
// the template's font (controls/dialog_units.h). Control ids are the ones the
// handlers and the tests refer to.
#pragma once

#include <array>
#include <span>

namespace mosswick::resources {

// Control ids of the main dialog (template 102).
inline constexpr int IDC_DRIVE = 1000;      // drive list
inline constexpr int IDC_INFO = 1001;       // information line
inline constexpr int IDC_ERASE = 1003;      // erase button
inline constexpr int IDC_DRIVEINFO = 1014;  // usage pie
inline constexpr int IDC_RESTORE = 1019;    // restore button
inline constexpr int IDC_REFRESH = 1020;    // refresh button
inline constexpr int IDC_MAP = 1022;        // partition map, made at run time
inline constexpr int IDC_STATIC = -1;

enum class ControlKind { ComboBox, Button, Static };

// Style bits the windows honour.
inline constexpr unsigned STYLE_DISABLED = 0x1;
inline constexpr unsigned STYLE_CENTER = 0x2;  // centred text
inline constexpr unsigned STYLE_TABSTOP = 0x4;

struct DialogItem {
    int id;
    ControlKind kind;
    const char* text;  // UTF-8, "&" marks the mnemonic
    int x, y, cx, cy;  // dialog units
    unsigned style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int pointSize;
    int weight;  // 400 normal, 700 bold
    int cx, cy;  // dialog units
    std::span<const DialogItem> items;
};

inline constexpr std::array<DialogItem, 8> kMainDialogItems{{
    {IDC_DRIVE, ControlKind::ComboBox, "", 73, 15, 144, 85, STYLE_TABSTOP},
    {IDC_ERASE, ControlKind::Button, "パーティション消去(&W)", 66, 159, 67, 14,
     STYLE_TABSTOP | STYLE_DISABLED},
    {IDC_REFRESH, ControlKind::Button, "情報の更新(&U)", 66, 121, 67, 14, STYLE_TABSTOP},
    {IDC_RESTORE, ControlKind::Button, "パーティション復元(&R)", 66, 140, 67, 14,
     STYLE_TABSTOP | STYLE_DISABLED},
    {IDC_STATIC, ControlKind::Static, "パーティション情報 ", 21, 38, 56, 8, 0},
    {IDC_INFO, ControlKind::Static, "", 89, 37, 89, 8, 0},
    {IDC_STATIC, ControlKind::Static, "物理ドライブ", 29, 19, 35, 8, 0},
    {IDC_DRIVEINFO, ControlKind::Static, "", 178, 109, 94, 81, STYLE_CENTER},
}};

// Template 102: the main dialog.
inline constexpr DialogTemplate kMainDialog{102, "Mosswick", "MS UI Gothic",  9, 400,
                                            319, 202,        kMainDialogItems};

// The map window is made in pixels of the client area, not dialog units.
struct PixelRect {
    int left, top, right, bottom;
};
inline constexpr PixelRect kMapRect{20, 80, 550, 160};

inline constexpr std::array<DialogItem, 1> kWaitDialogItems{{
    {IDC_STATIC, ControlKind::Static, "更新中です", 21, 20, 45, 8, STYLE_CENTER},
}};

// Template 130: the wait box.
inline constexpr DialogTemplate kWaitDialog{
    130, "しばしお待ちください・・・", "MS UI Gothic", 9, 700, 90, 49, kWaitDialogItems};

}  // namespace mosswick::resources
