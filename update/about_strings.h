// The string table of the About box and the update check (ids 101 to 104).
//
// Qt-free so that the core, the command line and the windows load the same
// texts. The main dialog appends IDS_ABOUTBOX to its system menu.
#pragma once

namespace mosswick {

inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_UPDATE_DONE = 102;
inline constexpr int IDS_CONNECT_FAILED = 103;
inline constexpr int IDS_ALREADY_LATEST = 104;

// The system menu command that opens the About box.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The text of string `id`, or "" for an id the table does not hold.
inline const char* LoadResourceString(int id) {
    switch (id) {
    case IDS_ABOUTBOX: return "バージョン情報 Corvane(&A)...";
    case IDS_UPDATE_DONE: return "Update完了! 新バージョンは次回起動時から有効になります";
    case IDS_CONNECT_FAILED: return "インターネット接続失敗! しばらくしてからやり直してください";
    case IDS_ALREADY_LATEST: return "既に最新バージョンです";
    default: return "";
    }
}

}  // namespace mosswick
