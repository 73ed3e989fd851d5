#include "app/halvex/LoginLoop.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "core/MirvaneApp.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/LoginExchange.h"
#include "devlink/PipelineControl.h"
#include "devlink/StreamThreads.h"
#include "devlink/TelephoneHandleThread.h"
#include "dialogs/ConnectingDialog.h"
#include "dialogs/LoginDialog.h"
#include "dialogs/SmallDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"
#include "viewer/AlarmRecordThread.h"
#include "viewer/MirvaneDlg.h"
#include "viewer/MirvaneDlgMessageThread.h"

namespace
{

using ThreadFunction = void (*)();

constexpr ThreadFunction kConnectionThread = Connection_Thread;
constexpr ThreadFunction kAlarmRecordThread = AlarmRecordThread;
constexpr ThreadFunction kTelephoneHandleThread = Telephone_Handle_Thread;
constexpr ThreadFunction kProcessControlThread = Process_Control_Thread;

// Starts `fn` into `slot`; false when no thread can be made. A function that
// does not exist yet leaves the slot empty and is no failure.
bool StartInto(hx::ThreadHandle& slot, ThreadFunction fn, const char* name)
{
    if (!fn) return true;
    slot = hx::Worker::Start(fn, name);
    return slot != nullptr;
}

} // namespace

int RunLoginLoop()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    for (;;) {
        RDlgLgoin login;
        login.m_iServerPort = g_wServerPort;
        login.m_strUserName = g_strUserName;
        login.m_strServerName = g_strServerName;
        if (login.DoModal() != RDlgLgoin::ID_OK) return 0;

        if (login.m_strUserName.empty() || login.m_strPassword.empty()) {
            hx::ShowMessage(Msg::UserOrPasswordWrong);
            return 0;
        }
        g_strUserName = login.m_strUserName;
        g_strPassword = login.m_strPassword;
        g_wServerPort = static_cast<uint16_t>(login.m_iServerPort);
        g_strServerName = login.m_strServerName;
        g_strServerIP = g_strServerName;

        k->w_LoginResult = kLoginResultPending;
        // A login stopped in an earlier round still set the event on its way out.
        if (k->h_FinishLoginEvent) k->h_FinishLoginEvent->Reset();
        k->h_LoginThread = hx::Worker::Start([] { sendLoginControlCommand(nullptr); }, "login");
        if (!k->h_LoginThread) return 0;

        {
            CConnectingDialog connecting;
            connecting.DoModal();
            // A login still running here is stopped; its waits watch the stop.
            hx::StopThread(k->h_LoginThread, 10);
        }

        const uint32_t message = LoginResultMessageId(k->w_LoginResult.load());
        if (message == 0) return 1;
        hx::ShowMessage(message);
        k->w_LoginResult = kLoginResultPending;
    }
}

int CreateSessionEvents()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    return k->CreateEvents(CAppKernelObject::Events::Session) ? 1 : 0;
}

int StartWorkerThreads()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    // A pipeline restart starts these two again.
    SetPipelineThreadFunctions(kAlarmRecordThread, kTelephoneHandleThread);
    if (!StartInto(k->h_ConnectionThread, kConnectionThread, "connection")) return 0;
    if (!StartInto(k->h_GetJpegImageThread, Get_Image_Data_Thread, "get image")) return 0;
    if (!StartInto(k->h_ComposeImageDataThread, Compose_Image_Data_Thread, "compose image")) return 0;
    if (!k->CreateEvents(CAppKernelObject::Events::ShowThread)) return 0;
    if (!StartInto(k->h_ShowImageDataThread, Show_Image_Data_Thread, "show image")) return 0;
    if (!StartInto(k->h_AlarmRecordThread, kAlarmRecordThread, "alarm record")) return 0;
    if (!StartInto(k->h_TelephoneHandleThread, kTelephoneHandleThread, "telephone")) return 0;
    if (!StartInto(k->h_ProcessControlThread, kProcessControlThread, "process control")) return 0;
    return k->CreateMailboxSemaphores() ? 1 : 0;
}

void InstallMainWindowDialogs()
{
    CMirvaneDlg::SetSelectPtzDialog([](int& number) {
        CSelectPTZDialog select;
        const int result = select.DoModal();
        number = select.m_nPtzNumber;
        return result;
    });
    CMirvaneDlg::SetAboutDialog([](QWidget* owner) {
        CAboutDialog about(owner);
        about.DoModal();
    });
}

int RunLoginSession(CMirvaneApp&)
{
    if (!RunLoginLoop()) return 0;
    if (!CreateSessionEvents()) return 0;
    if (!StartWorkerThreads()) return 0;

    CAppKernelObject* k = g_lpAppKernelObject;
    CMirvaneDlg dialog;
    InstallMainWindowDialogs();
    // The message thread acts on the dialog; the dialog stops it before it goes.
    k->h_MessageHandleThread = hx::Worker::Start([&dialog] { MirvaneDlgMessageThread(&dialog); }, "message");
    if (!k->h_MessageHandleThread) return 0;

    // The window closes its own manual recording at an immediate exit. Its close
    // button writes the settings back and ends the run; the dialog cuts the worker
    // threads off before it goes.
    dialog.DoModal();
    return 0;
}
