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
    enum : int { IDC_REFRESH = 1311, IDC_USER_LIST = 1349 };
    explicit COnlineUserPage(MySystemDialog* sheet);
    ~COnlineUserPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // Fetches the table again (command 10); the rows follow only a fetch that succeeded.
    void OnRefresh();
    // Calls the user of row `row`, after the confirmation; a row that does not
    // exist, one's own session or a call already being arranged does nothing.
    void OnDblclkUserList(int row);

    uint16_t m_wUserRows = 0;
    QTreeWidget* m_ctrlUserList = nullptr; // report view, one row per logged-in user

private:
    // The rows of the kernel's table, with the texts of the page's opening or of a refresh.
    void BuildRows(bool afterRefresh);
    // The columns as wide as their headers and texts need, their own widths at
    // least, as far as the page holds them, and the list as wide as its columns,
    // the template's width at least.
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_pBody = nullptr;
    int m_iListWidth = 0; // the template's
    int m_iFormWidth = 0;
};
