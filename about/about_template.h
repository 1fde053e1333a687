// Template 100: the About box, in dialog units of its font.
#pragma once

#include <array>

#include "resources/dialog_templates.h"

namespace mosswick {

// Control ids of template 100.
inline constexpr int IDC_VERSION_LINE = 1009;
inline constexpr int IDC_WEB_SITE_LINK = 1010;
inline constexpr int IDC_BONUS_LINK = 1021;
inline constexpr int IDC_UPDATE_CHECK = 1022;
// The two static lines without an id of their own, told apart here.
inline constexpr int IDC_ABOUT_ICON = -2;
inline constexpr int IDC_COPYRIGHT = -3;

inline constexpr char kAboutVersionLine[] = "Mosswick  version 1.0";
inline constexpr char kAboutCopyright[] = "Copyright (C) 2026 the Mosswick developers";
inline constexpr char kWebSiteAddress[] = "mosswick.example.com";

inline constexpr std::array<resources::DialogItem, 6> kAboutDialogItems{{
    {IDC_ABOUT_ICON, resources::ControlKind::Static, "", 11, 17, 20, 20, 0},
    {IDC_VERSION_LINE, resources::ControlKind::Static, kAboutVersionLine, 40, 10, 119, 8, 0},
    {IDC_COPYRIGHT, resources::ControlKind::Static, kAboutCopyright, 40, 25, 146, 8, 0},
    {IDC_UPDATE_CHECK, resources::ControlKind::Button, "UpdateCheck", 178, 7, 50, 16,
     resources::STYLE_TABSTOP},
    {IDC_WEB_SITE_LINK, resources::ControlKind::Static, kWebSiteAddress, 134, 37, 78, 8, 0},
    {IDC_BONUS_LINK, resources::ControlKind::Static, "おまけ", 9, 40, 18, 8, 0},
}};

// "MS Shell Dlg" 11 pt bold with the Japanese character set: on Windows that
// face resolves to MS UI Gothic, which the font substitutes map to IPAPGothic.
inline constexpr resources::DialogTemplate kAboutDialog{100, "Mosswick", "MS UI Gothic",   11, 700,
                                                        235, 55,         kAboutDialogItems};

}  // namespace mosswick
