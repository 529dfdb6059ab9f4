// Keeps the user-interface library non-empty while it has no other source.
namespace folvane_ui {
int LinkAnchor() {
    return 0;
}
}  // namespace folvane_ui
