#pragma once
// The Account page: the device's ten user accounts over the kernel's working
// table m_AccountTable, and the maximum number of users logged in at once.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

class AccountPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 273 };
    enum : int { IDC_LIST = 1284, IDC_ADD = 1285, IDC_DELETE = 1286, IDC_EDIT = 1287, IDC_OK = 1288 };
    enum : int { IDC_EXIT = 1068, IDC_MAX_USERS = 1040, IDC_NAME = 1041, IDC_PASSWORD = 1042 };
    enum : int { IDC_LIFE = 1291, IDC_LEVEL = 1294 };
    enum : int {
        IDC_NAME_LABEL = 1289,
        IDC_PASSWORD_LABEL = 1290,
        IDC_LIFE_LABEL = 1292,
        IDC_LEVEL_LABEL = 1293
    };
    explicit AccountPropertyPage(MySystemDialog* sheet);
    ~AccountPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    bool OnKillActive() override;
    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnOK();
    void OnExit();
    void OnChangeMaxUsers();

    // Read by APPLY (section 3) with the kernel's m_AccountTable.
    QTreeWidget* m_ctrlAccountList = nullptr;
    int m_iLifeTimeChoice = -1;
    std::string m_strAccountPassword;
    int m_iLevelChoice = -1;
    std::string m_strAccountName;
    int m_iMaxUsers = 5;
    uint8_t m_bEditMode = 0;
    uint16_t m_wAccountRows = 0;
    uint32_t m_bAccountsChanged = 0;
    uint32_t m_bEditingOwnAccount = 0;

    // An edit of the logged-in account: the new name and password take effect
    // only once the device accepted the account section (APPLY).
    uint32_t m_bOwnAccountChanged = 0;
    std::string m_strOwnUserName;
    std::string m_strOwnPassword;

    // The list's texts of a level choice (0 to 3) and a life-time choice (0 to 5).
    std::string LevelText(int choice) const;
    std::string LifeText(int choice) const;
    // A stored life time as the list shows it when the page opens.
    std::string OpeningLifeText(int32_t minutes) const;

private:
    // The logged-in user's name, as it will be once the device takes the edit.
    const std::string& OwnUserName() const;
    QTreeWidgetItem* AddListRow(int at);
    static void SetRowTexts(QTreeWidgetItem* item, const std::string& name, const std::string& level,
                            const std::string& life);
    void ShowEditRow(bool open);
    void ClearEditRow();

    std::string m_strLifeTexts[6];
    std::string m_strLevelTexts[4];
    QLineEdit *m_pName = nullptr, *m_pPassword = nullptr, *m_pMaxUsers = nullptr;
    QComboBox *m_pLevel = nullptr, *m_pLife = nullptr;
};
