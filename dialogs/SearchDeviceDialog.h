#pragma once
// The LAN device search: one broadcast request, every answer within a few
// seconds as a row, the chosen device's network settings, and from there the
// hand-back of its address to the login dialog, a remote address set-up
// ("set_ip") or a factory reset ("reset").
//
// The search runs on Search_Receive_Thread, which reaches the dialog's widgets
// only through the user-interface bridge; the dialog stops and joins it before
// a new search and before it goes.
#include "devlink/SearchPacket.h"
#include "platform/Thread.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

// One answer of a search, in arrival order.
struct SearchDeviceRecord {
    std::string strIPAddress;
    std::string strMACAddress;
    uint32_t dwWebPort = 0;
    uint8_t bType = 0;
    std::string strGateway;
    std::string strDNSServer;
    std::string strNetMask;
    int iNumber = 0;
};

// The DEVICE column's text for a type code, and the type kept for it.
const char* SearchDeviceKind(uint8_t type);
uint8_t SearchKeptType(uint8_t type);

class CSearchDeviceDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 158 };
    enum : int {
        IDC_DEVICE_LIST = 1093,
        IDC_IP_ADDRESS = 1096,
        IDC_MAC_ADDRESS = 1041,
        IDC_WEB_PORT = 1097,
        IDC_NET_MASK = 1098,
        IDC_GATEWAY = 1099,
        IDC_DNS_SERVER = 1100,
        IDC_SEARCH_AGAIN = 1094,
        IDC_APPLY = 1095,
        IDC_RESET_DEFAULT = 1101,
        IDC_OK = 1,
    };
    enum : int { kTitleTimer = 1000, kTitleMs = 300 };
    // The search's limits: silence that ends it, and no new wait after the total.
    static constexpr uint32_t kSilenceMs = 7000;
    static constexpr uint32_t kSearchMs = 10000;
    // set_ip and reset wait this long for the device's answer.
    static constexpr uint32_t kSetupAnswerMs = 7000;

    explicit CSearchDeviceDialog(QWidget* parent = nullptr);
    // Stops and joins the receive thread, then frees the records.
    ~CSearchDeviceDialog() override;

    // OnInitDialog, then the modal run. The result is not used.
    int DoModal();
    // Builds the controls and starts the first search; false when the template
    // is missing or no thread could be made.
    bool OnInitDialog();
    void OnTimer();
    void OnSearchAgain();
    void OnItemChangedDeviceList();
    void OnApplyNetwork();
    void OnResetDefault();
    void OnOK();

    // The receive thread's calls, run on the GUI thread.
    void ShowReplyDetails(const SearchPacket& packet);
    void AddSearchReply(const SearchPacket& packet);
    // The end of a search: list and buttons usable (only OK after a failed
    // bind), timer off, caption "Stop_Search".
    void EndSearch(bool onlyOk);
    const SearchDeviceRecord* FindDeviceRecord(int number) const;

    // True while a receive thread runs (tests).
    bool Searching() const;

    // Records and selection.
    std::vector<SearchDeviceRecord> m_records;
    int m_iDeviceCount = 0;
    int m_iSelectedKey = -1;
    // Detail values, exchanged with the edits.
    std::string m_strIPAddress;
    std::string m_strMACAddress;
    uint32_t m_dwWebPort = 0;
    std::string m_strNetMask;
    std::string m_strGateway;
    std::string m_strDNSServer;
    // The last authorisation; wiped once its request is out.
    std::string m_strAuthUser;
    std::string m_strAuthPassword;
    // Hand-back to the login dialog.
    bool m_bDeviceChosen = false;
    std::string m_strResultIP;
    std::string m_strResultMAC;
    uint32_t m_dwResultPort = 0;
    int m_nTitleStep = 0;
    hx::ThreadHandle m_hReceiveThread;

    QTreeWidget* List() const { return m_pList; }
    QLineEdit* Edit(int id) const;
    QPushButton* Button(int id) const;

    // Escape and the window manager's close: nothing, only OK ends the dialog.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Setup { SetIp, Reset };
    // Where a device is to be found: its address, MAC and web port.
    struct DevicePlace {
        std::string strIPAddress;
        std::string strMACAddress;
        uint32_t dwWebPort = 0;
    };
    // Where the device of `record` is now: moved by a set_ip that took, else
    // where it answered the search.
    DevicePlace PresentPlace(const SearchDeviceRecord& record) const;
    // The edits into the detail members or back.
    void UpdateData(bool saveAndValidate);
    void SetControlsEnabled(bool list, bool buttons, bool edits);
    void StartSearch();
    void StopReceiveThread();
    // Steps shared by set_ip and reset, after their own checks.
    void RunSetup(Setup kind, const SearchDeviceRecord& record);
    bool RecordForSetup(const SearchDeviceRecord*& record);
    // The checks before a set-up request: a listed video server, details a
    // request can carry (else `failure`), and the names that authorise it.
    bool PrepareSetup(uint32_t failure, const SearchDeviceRecord*& record);

    bool m_bInitialised = false;
    QTreeWidget* m_pList = nullptr;
    QTimer* m_pTitleTimer = nullptr;
    std::vector<QPushButton*> m_buttons; // SEARCH AGAIN, APPLY, OK, RESET DEFAULT
    // Devices a set_ip went to, by record number, with where each is now: OK
    // hands that back, never the details typed for a set_ip that did not take.
    std::map<int, DevicePlace> m_setIpPlaces;
};

// The thread of one search; `dialog` outlives it.
void Search_Receive_Thread(CSearchDeviceDialog* dialog);
