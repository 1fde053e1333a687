// The string table entries of the update check (ids 102 to 104), beside the
// About item's text (101) that the main dialog keeps in resources/.
//
// Qt-free so that the core, the command line and the windows load the same
// texts.
#pragma once

#include "resources/string_table.h"

namespace mosswick {

inline constexpr int IDS_UPDATE_DONE = 102;
inline constexpr int IDS_CONNECT_FAILED = 103;
inline constexpr int IDS_ALREADY_LATEST = 104;

// The text of string `id`, or "" for an id the table does not hold.
inline const char* LoadResourceString(int id) {
    switch (id) {
        case resources::IDS_ABOUTBOX: return resources::kAboutBoxItem;
        case IDS_UPDATE_DONE: return "Update完了! 新バージョンは次回起動時から有効になります";
        case IDS_CONNECT_FAILED:
            return "インターネット接続失敗! しばらくしてからやり直してください";
        case IDS_ALREADY_LATEST: return "既に最新バージョンです";
        default: return "";
    }
}

}  // namespace mosswick
