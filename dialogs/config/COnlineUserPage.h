#pragma once
// The Online User page: the users logged in to the device, and the intercom call to one of them.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QTreeWidget;

class COnlineUserPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 293 };
    explicit COnlineUserPage(MySystemDialog* sheet);
    ~COnlineUserPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    uint16_t m_wUserRows = 0;
    QTreeWidget* m_ctrlUserList = nullptr; // report view, one row per logged-in user
};
