#pragma once
// The message thread: takes one mailbox code at a time and acts on the main
// window from its own thread, never waiting on the GUI thread except for the
// repaint of code 3.
class CMirvaneDlg;

// Runs until its stop (h_MessageHandleThread) or a failed mailbox wait.
void MirvaneDlgMessageThread(CMirvaneDlg* dlg);
