#include "cli/region_action.h"

#include <charconv>
#include <iostream>

namespace mosswick::cli {

std::optional<RegionArgs> ParseRegionArgs(const std::string& command, const Args& args,
                                          bool allowYes) {
    RegionArgs parsed;
    bool haveRegion = false;
    bool bad = false;
    for (std::size_t i = 0; i < args.size() && !bad; ++i) {
        const std::string& a = args[i];
        if (a == "--region" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed.region);
            bad = ec != std::errc() || end != v.data() + v.size() || parsed.region < 0;
            haveRegion = true;
        } else if (a == "--yes" && allowYes) {
            parsed.yes = true;
        } else if (!a.empty() && a[0] != '-' && parsed.drive.empty()) {
            parsed.drive = a;
        } else {
            bad = true;
        }
    }
    if (bad || !haveRegion || parsed.drive.empty()) {
        std::cerr << "usage: mosswick-cli " << command << " DRIVE --region INDEX"
                  << (allowYes ? " [--yes]" : "") << '\n';
        return std::nullopt;
    }
    return parsed;
}

MessageAnswer ActionSink::Show(const Message& message) {
    if (message.buttons == MessageButtons::Ok && message.text == stdoutText_) {
        sawStdoutText = true;
        std::cout << message.text << '\n' << std::flush;
        return MessageAnswer::Ok;
    }
    if (message.buttons == MessageButtons::Ok) ++otherMessages;
    return inner_.Show(message);
}

std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, ActionSink*& sink,
                                          std::unique_ptr<ActionSink>& sinkOwner,
                                          const std::string& stdoutText) {
    std::unique_ptr<CliContext> ctx = OpenCliContext(args.drive, args.yes);
    if (!ctx) return nullptr;

    // The core speaks through the dialog state's sink; give it one that
    // keeps count, over the context's stderr printer.
    sinkOwner = std::make_unique<ActionSink>(ctx->messages, stdoutText);
    sink = sinkOwner.get();
    auto rebound = std::make_unique<DialogState>(*ctx->ops, *sink);
    rebound->m_cmbDrive = ctx->state->m_cmbDrive;
    rebound->m_astrDevicePath = ctx->state->m_astrDevicePath;
    rebound->m_nDriveSelection = ctx->state->m_nDriveSelection;
    rebound->m_bWindows2000 = ctx->state->m_bWindows2000;
    rebound->m_map.m_dScale = ctx->state->m_map.m_dScale;
    ctx->state = std::move(rebound);

    if (!ctx->Scan()) return nullptr;
    if (!ctx->SelectRegion(args.region)) return nullptr;
    return ctx;
}

}  // namespace mosswick::cli
