// Icons of the toolbar and the panes: the system icon theme's icon of a
// freedesktop name, else our own drawing of it (resources/toolbar), rendered
// sharp for the screen's device pixel ratio. Made once per process: later
// windows reuse them.
//
// Threading: UI thread only.
#pragma once

#include <QIcon>

// `size` in device-independent pixels.
QIcon ToolbarIcon(const char* name, int size, qreal devicePixelRatio);
// A transparent icon of that size, standing in until the real one is
// loaded, so a button keeps its size and shows no text meanwhile.
QIcon PlaceholderIcon(int size);
// Our own drawing only (the theme ignored); null when there is none.
QIcon FallbackIcon(const char* name, int size, qreal devicePixelRatio);
