#pragma once
// One client of an intercom call, as start-up leaves it after a login: the
// picture pipeline and the intercom thread on a kernel of its own, a main
// dialog that records what it is asked, and the intercom program started the
// way the main window starts it. The end-to-end test is the calling client;
// intercom_called_client, a program of its own, is the called one.
#include "support/StreamTestSupport.h"

#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "devlink/LoginExchange.h"
#include "devlink/TelephoneHandleThread.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace intercomtest
{

class IntercomClient
{
public:
    explicit IntercomClient(uint16_t devicePort) : m_port(devicePort)
    {
        s.k.h_FinishLoginEvent = hx::CreateAutoEvent();
        s.k.m_strProgramPath = HX_BIN_DIR "/";
    }
    ~IntercomClient()
    {
        if (s.k.h_EndofTelephoneFunEvent) s.k.h_EndofTelephoneFunEvent->Set();
        hx::StopThread(s.k.h_TelephoneHandleThread, 10);
        if (m_started) streamtest::StopStreamPipeline(s.k);
        hx::StopThread(m_alarm, 0);
    }
    IntercomClient(const IntercomClient&) = delete;
    IntercomClient& operator=(const IntercomClient&) = delete;

    bool LogIn(const std::string& user, const std::string& password)
    {
        g_strServerName = "127.0.0.1";
        g_wServerPort = m_port;
        g_strUserName = user;
        g_strPassword = password;
        g_iImageResolution = 2;
        g_strLocalIPAddress = "127.0.0.1";
        s.k.b_SelectedChannel = 1;
        s.k.b_ImageQuality = 1;
        sendLoginControlCommand(nullptr);
        return LoginResultMessageId(s.k.w_LoginResult) == 0;
    }

    // The stream and the intercom thread, idle until a call.
    void Start()
    {
        CAppKernelObject& k = s.k;
        // The alarm recording thread's part of the hand-off: take every frame offered.
        m_alarm = hx::Worker::Start([&k] {
            while (hx::WaitFor(k.h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
                k.h_AlarmRecordImageSemaphore->Release(1);
        });
        k.h_TelephoneHandleThread = hx::Worker::Start(Telephone_Handle_Thread, "telephone");
        streamtest::StartStreamPipeline(k);
        m_started = true;
    }

    // Waits for the compose thread's request to start the intercom program and
    // starts it as the main window does; the hand-off path, or "" on time-out.
    std::string StartIntercomWhenAsked(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<streamtest::Posted> posts = s.dialog.Posts();
            if (std::find(posts.begin(), posts.end(), streamtest::Posted{Start_Intercom_Message, 0}) !=
                posts.end()) {
                if (!StartIntercomProgram()) return {};
                std::lock_guard parties(s.k.m_csTelephone);
                return s.k.m_strTelephoneHandoffPath;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    streamtest::StreamKernel s;

private:
    uint16_t m_port;
    bool m_started = false;
    hx::ThreadHandle m_alarm;
};

// The stand-in's log beside the hand-off file, once its last line is written.
inline std::string OmbrafonLog(const std::string& handoff, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(handoff + ".log");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.find("done:") != std::string::npos || text.find("gave up:") != std::string::npos ||
            text.find("refused") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

} // namespace intercomtest
