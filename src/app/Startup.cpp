/*
 * Makes start-up decisions that need no window: what kind of instance lookup to do, sending files
 * to a running instance as command text, and whether to restore the last session.
 * ForwardAllToInstance drives ForwardToInstance once per file. PlanSession also moves ReopenOnce
 * entries into the options' file list.
 */
#include "app/Startup.h"

#include "app/DdeCommands.h"
#include "app/InstanceChannel.h"
#include "app/InstanceReuse.h"
#include "utils/StrUtil.h"

InstanceLookup ChooseInstanceLookup(const StartupOptions& opts, const AppSettings& settings) {
    // Printing and stress runs never share, even with -reuse-instance.
    if (opts.showPrintDialog || opts.stressPath) return InstanceLookup::None;
    if (opts.reuseInstance) return InstanceLookup::ConnectOnly;
    if (settings.ReuseInstance || settings.UseTabs) return InstanceLookup::Find;
    return InstanceLookup::None;
}

bool ForwardToInstance(InstanceConnection& conn, const std::string& file, const StartupOptions& opts,
                       bool isFirstFile) {
    std::string source = opts.forwardSearchSource ? FullPathOf(*opts.forwardSearchSource) : std::string();
    std::string cmd = BuildForwardCommand(FullPathOf(file), opts, isFirstFile, source);
    if (cmd.empty()) return false;
    // A missing reply or a zero status both count as refusal.
    std::optional<uint32_t> status = conn.Send(kChannelTagCommand, CommandPayload(str::ToUtf16(cmd)));
    return status && *status != 0;
}

std::vector<std::string> ForwardAllToInstance(InstanceConnection& conn, const StartupOptions& opts) {
    std::vector<std::string> unsent;
    if (opts.filesToOpen.empty()) {
        // An empty command, sent when no file is given.
        conn.Send(kChannelTagCommand, CommandPayload(u""));
        return unsent;
    }
    bool first = true;
    for (const std::string& file : opts.filesToOpen) {
        if (FullPathOf(file).find('"') != std::string::npos) {
            unsent.push_back(file);
            continue;
        }
        // A file the instance refuses is reported there; the others still go.
        ForwardToInstance(conn, file, opts, first);
        first = false;
    }
    return unsent;
}

namespace {

bool IsSessionDataMarker(const std::string& s) {
    std::string compact;
    for (char c : s) {
        // Drops spaces and the characters \t through \r, so " Session Data\n" compacts to
        // "SessionData", which then compares case-insensitively.
        if (c != ' ' && (c < '\t' || c > '\r')) compact += c;
    }
    return str::EqualsI(compact, "SessionData");
}

}  // namespace

bool WillRestoreSession(const AppSettings& s) {
    bool reopenSession = s.ReopenOnce.size() == 1 && IsSessionDataMarker(s.ReopenOnce[0]);
    return (!s.SessionData.empty() && s.RestoreSession) || reopenSession;
}

SessionPlan PlanSession(StartupOptions& opts, AppSettings& s) {
    SessionPlan plan;
    plan.restore = WillRestoreSession(s);
    if (!s.ReopenOnce.empty()) {
        // The marker alone means "restore the session", not a file, so it is removed before the
        // entries are moved.
        if (s.ReopenOnce.size() == 1 && IsSessionDataMarker(s.ReopenOnce[0])) {
            s.ReopenOnce.clear();
        }
        while (!s.ReopenOnce.empty()) {
            // Taking from the back appends the entries in reverse order.
            opts.filesToOpen.push_back(std::move(s.ReopenOnce.back()));
            s.ReopenOnce.pop_back();
        }
    }
    plan.showStartPage = !plan.restore && opts.filesToOpen.empty() && s.RememberOpenedFiles && s.ShowStartPage;
    return plan;
}
