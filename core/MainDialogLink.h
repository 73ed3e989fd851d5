#pragma once
// What the worker threads call on the main dialog. The main window implements
// it; tests install a recording implementation. Calls arrive on the calling
// worker's thread; an implementation that touches widgets goes through the
// user-interface bridge itself.
#include <cstdint>
#include <string>

// Window messages of the main dialog.
constexpr uint32_t WM_USER_BASE = 0x0400;

class CMainDialogLink
{
public:
    virtual ~CMainDialogLink() = default;

    // Queues a window message to the main dialog (handled on the user-interface thread).
    virtual void PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // Sets the status-line text (dropped in full screen).
    virtual void ShowStatusText(const std::string& text) = 0;
    // Show thread: shows the frame in lpb_ShowImageBuffer (dw_JPEGImageBufferLength bytes)
    // and always ends by setting h_FinishShowImageJobEvent.
    virtual void SQShowImage() = 0;

    // Compose thread: the four layout switches, the key-pad rebuild, the state of a
    // skinned button by control id, and a full repaint.
    virtual void ChangeLayoutNVGA() = 0;
    virtual void ChangeLayoutNQVGA() = 0;
    virtual void ChangeLayoutPVGA() = 0;
    virtual void ChangeLayoutPQVGA() = 0;
    virtual void RebuildPanel() = 0;
    virtual void SetButtonState(uint32_t controlId, int state) = 0;
    virtual void RepaintAll() = 0;

    // The relogin thread: the tool tip of a control, the manual recording's
    // writer (closed, a new one appending to `path`: 0 when it opened, or
    // whether the window holds one), and the user level's rights and their
    // faces on the controls again. Without a window they do nothing.
    virtual void SetControlToolTip(uint32_t, const std::string&) {}
    // The watchdog: the stream text of the status line ("HU:...").
    virtual void SetStreamText(const std::string&) {}
    virtual void CloseManualRecording() {}
    virtual int OpenManualRecordingAppend(const std::string&) { return -1; }
    // True while the window holds the manual recording's writer (its file open).
    virtual bool HoldsManualRecording() { return false; }
    virtual void ApplyUserRights() {}
};
