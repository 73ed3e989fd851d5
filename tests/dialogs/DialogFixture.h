#pragma once
// A kernel object, the connection settings saved and restored, the program
// folder as the current directory (its BMP/ skin is read, never written), and
// a driver for modal dialogs that a test cannot reach from its own stack.
#include "support/QtApp.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hxtest
{

// Runs one step on each modal dialog of type T that shows, in order; dialogs
// of other types are left alone. Each step sees its dialog once.
template <class T> class ModalScript
{
public:
    using Step = std::function<void(T&)>;

    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }

    // Dialogs that got their step so far.
    size_t Seen() const { return m_next; }

private:
    void Poll()
    {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("hxtest_seen").toBool()) return;
        dialog->setProperty("hxtest_seen", true);
        if (m_next < m_steps.size()) {
            m_steps[m_next++](*dialog);
        } else {
            ADD_FAILURE() << "a dialog more than the script expects";
            static_cast<QDialog*>(dialog)->reject();
        }
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
};

// Replaces the whole text of an edit as typed keys.
inline void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

class DialogFixture : public ::testing::Test
{
protected:
    // Before any member of a derived fixture: widgets need the application.
    DialogFixture() { QtApp(); }

    void SetUp() override
    {
        QtApp();
        m_savedDir = std::filesystem::current_path();
        std::filesystem::current_path(HX_BIN_DIR);
        hx::SetProgramFolderOverride(HX_BIN_DIR);
        m_savedUser = g_strUserName;
        m_savedPassword = g_strPassword;
        m_savedServerName = g_strServerName;
        m_savedServerIP = g_strServerIP;
        m_savedPort = g_wServerPort;
        m_kernel = std::make_unique<CAppKernelObject>();
        m_kernel->h_FinishLoginEvent = hx::CreateAutoEvent();
        g_lpAppKernelObject = m_kernel.get();
    }

    void TearDown() override
    {
        hx::Clock::Reset();
        g_lpAppKernelObject = nullptr;
        m_kernel.reset();
        g_strUserName = m_savedUser;
        g_strPassword = m_savedPassword;
        g_strServerName = m_savedServerName;
        g_strServerIP = m_savedServerIP;
        g_wServerPort = m_savedPort;
        hx::SetProgramFolderOverride("");
        std::filesystem::current_path(m_savedDir);
    }

    CAppKernelObject& Kernel() { return *m_kernel; }
    std::vector<uint32_t> MessageIds() const
    {
        return m_recorder ? m_recorder->Ids() : std::vector<uint32_t>{};
    }
    std::vector<std::string> MessageTexts() const
    {
        return m_recorder ? m_recorder->Texts() : std::vector<std::string>{};
    }
    void ClearMessages()
    {
        if (m_recorder) m_recorder->Clear();
    }
    // From here on message boxes are real (modal, offscreen) and block until closed.
    void ShowRealBoxes() { m_recorder.reset(); }

private:
    std::unique_ptr<hx::MessageRecorder> m_recorder = std::make_unique<hx::MessageRecorder>();
    std::unique_ptr<CAppKernelObject> m_kernel;
    std::filesystem::path m_savedDir;
    std::string m_savedUser, m_savedPassword, m_savedServerName, m_savedServerIP;
    uint16_t m_savedPort = 0;
};

} // namespace hxtest
