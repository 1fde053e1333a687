// The string table entries the main window loads.
#pragma once

namespace mosswick::resources {

// 101: the About item of the main dialog's window menu.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr const char* kAboutBoxItem = "バージョン情報 Mosswick(&A)...";

}  // namespace mosswick::resources
