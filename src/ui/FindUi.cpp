#include "ui/FindUi.h"

#include "ui/FrameWindow.h"

namespace {

FindBoxHooks& Hooks() {
    static FindBoxHooks hooks;
    return hooks;
}

}  // namespace

// The search itself arrives with the page text store; until then the entry
// points start nothing.
bool StartFind(FrameWindow*, const FindRequest&) {
    return false;
}

bool FindAgain(FrameWindow*, bool) {
    return false;
}

bool FindSelectedText(FrameWindow*, bool) {
    return false;
}

void SetFindMatchCase(FrameWindow*, bool) {}

bool IsFindRunning(const FrameWindow*) {
    return false;
}

bool AbortFind(FrameWindow*) {
    return false;
}

QString SelectionTextForFind(FrameWindow*) {
    return {};
}

bool HasSelection(FrameWindow*) {
    return false;
}

bool CopySelectionToClipboard(FrameWindow*) {
    return false;
}

void SelectAllText(FrameWindow*) {}

void SetFindBoxHooks(FindBoxHooks hooks) {
    Hooks() = std::move(hooks);
}

const FindBoxHooks& GetFindBoxHooks() {
    return Hooks();
}

bool RunFindCommand(FrameWindow*) {
    return false;
}
