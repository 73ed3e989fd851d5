#pragma once
// A kernel object, a recording main dialog and connection settings aimed at a
// loopback device, for tests of the device exchanges.
#include "support/LoopbackDevice.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <memory>

class ExchangeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedServerName = g_strServerName;
        m_savedPort = g_wServerPort;
        m_kernel = std::make_unique<CAppKernelObject>();
        m_kernel->h_FinishLoginEvent = hx::CreateAutoEvent();
        m_kernel->lp_MainDialog = &dialog;
        g_lpAppKernelObject = m_kernel.get();
        g_strServerName = "127.0.0.1";
        g_wServerPort = device.Port();
        g_bPortChangePending = false;
        g_strServerIP.clear();
        g_strLoginPeerIP.clear();
        // The client's waits and the login's pauses pass five times faster than
        // the device's real-time script.
        hx::Clock::SetScale(5);
    }

    void TearDown() override
    {
        device.Finish();
        hx::Clock::Reset();
        g_lpAppKernelObject = nullptr;
        m_kernel.reset();
        g_strServerName = m_savedServerName;
        g_wServerPort = m_savedPort;
        g_bPortChangePending = false;
    }

    CAppKernelObject& Kernel() { return *m_kernel; }

    hxtest::LoopbackDevice device;
    hxtest::RecordingDialog dialog;

private:
    std::unique_ptr<CAppKernelObject> m_kernel;
    std::string m_savedServerName;
    uint16_t m_savedPort = 0;
};
