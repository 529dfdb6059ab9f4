// Following a link in a frame: jumps inside the document, other documents
// (in this program when it can show them), URLs and files for other programs
// through the external-open policy, embedded documents and attachments, and
// the viewer's own commands.
//
// Threading: UI thread only.
#pragma once

#include <QString>
#include <functional>

class FrameWindow;
class PageDestination;
class QWidget;

// `dest` must stay valid for the call (it may belong to the document shown).
void FollowLinkInFrame(FrameWindow* frame, PageDestination* dest);

// Asks where to save an attachment; empty when the user cancels. Tests
// replace the dialog; an empty function restores it.
using SaveAttachmentAsker = std::function<QString(QWidget* parent, const QString& suggestedName)>;
void SetSaveAttachmentAsker(SaveAttachmentAsker asker);
