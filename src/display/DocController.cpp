/*
 * Default page labels and page stepping for controllers, built only on CurrentPage, PageCount and
 * ShowPage. Labels are plain page numbers. Each move returns false, and shows nothing, when the
 * current page is already at the target end.
 */
#include "display/DocController.h"

#include "utils/StrUtil.h"

std::string DocController::LabelForPage(int pageNo) const {
    return std::to_string(pageNo);
}

int DocController::PageForLabel(const std::string& label) const {
    return str::ParseLeadingInt(label);
}

bool DocController::NextPage() {
    int current = CurrentPage();
    if (current >= PageCount()) {
        return false;
    }
    // Single steps add no history entry, while the jumps to the first and last page do.
    ShowPage(current + 1, false);
    return true;
}

bool DocController::PreviousPage(bool toBottom) {
    int current = CurrentPage();
    if (current <= 1) {
        return false;
    }
    ShowPage(current - 1, false);
    return true;
}

bool DocController::FirstPage() {
    if (CurrentPage() == 1) {
        return false;
    }
    ShowPage(1, true);
    return true;
}

bool DocController::LastPage() {
    if (CurrentPage() == PageCount()) {
        return false;
    }
    ShowPage(PageCount(), true);
    return true;
}
