#pragma once
// One page of the configuration sheet (MySystemDialog).
//
// The sheet constructs every page with itself as `sheet`, whatever the device
// type, and shows the pages of the type as tabs. A page builds its controls only
// when it is first shown: CreatePage() runs OnInitDialog() once and from then
// on IsCreated() is true. APPLY reads only created pages.
//
// - OnInitDialog(): build the controls (LoadTemplate() puts template IDD into
//   the page; controls are found by id with Control<T>(id)), read the image
//   Kernel()->m_SystemConfig and the kernel's settings, fill the members and
//   write them into the controls with UpdateData(false).
// - UpdateData(true): controls into members. It returns false when a field is
//   bad, after showing that field's message; APPLY then sends nothing and the
//   sheet stays open on that page. UpdateData(false): members into controls.
// - OnKillActive(): leaving the page (another tab, APPLY); false keeps the page.
//   The default is UpdateData(true).
// - Sheet(): the sheet, for DisableButtons(), EnableButtons() and PressCancel().
// - Kernel(): g_lpAppKernelObject (nullptr outside a session).
// - PlaceOver(control, id): a control of ours (CIPAddressCtrl) takes the place,
//   id and visibility of the template's placeholder widget `id`.
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

class CAppKernelObject;
class QLineEdit;
class QTreeWidget;
class MySystemDialog;

class CConfigPage : public QWidget
{
    Q_OBJECT

public:
    CConfigPage(MySystemDialog* sheet, int templateId, const QString& tabText);
    ~CConfigPage() override;

    // Builds the controls once; false when OnInitDialog failed.
    bool CreatePage();
    bool IsCreated() const { return m_bCreated; }

    virtual bool OnInitDialog();
    virtual bool UpdateData(bool save);
    virtual bool OnKillActive();
    // The page has become the current one.
    virtual void OnSetActive() {}

    MySystemDialog* Sheet() const { return m_pSheet; }
    // The data exchange's range check: false, after the range message, when
    // `value` lies outside `low` to `high`.
    static bool CheckIntRange(int value, int low, int high);
    // A text field of the device: printable ASCII only (one byte a character)
    // and at most `maxChars`, so nothing typed is cut when it is stored.
    static void LimitText(QLineEdit* edit, int maxChars);
    static void SetFieldText(QLineEdit* edit, const std::string& text);

    int TemplateId() const { return m_iTemplateId; }
    const QString& TabText() const { return m_strTabText; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    static CAppKernelObject* Kernel();
    // Template IDD as the page's body, at the page's top left; nullptr when missing.
    QWidget* LoadTemplate();
    void PlaceOver(QWidget* control, int id);
    // A number field: only digits can be typed, at most `maxDigits`.
    static void AcceptDigits(QLineEdit* edit, int maxDigits);
    // The field into `member`, only when the user changed it, so device bytes
    // that do not show as typed text stay as read.
    static void TakeFieldText(const QLineEdit* edit, std::string& member);
    // A port field after a change: its digits as a number of 1 to 65535 go into
    // `member` (rewritten into the field); another number gives message 4054 and
    // `fallback`. An empty text or one without digits changes nothing.
    static void FilterPortField(QLineEdit* edit, int& member, int fallback);
    // A field that must not be left empty: false, after message `messageId`
    // and with the focus on the field, when it is empty.
    static bool RequireFieldText(QLineEdit* edit, uint32_t messageId);
    // The first selected row of a list, -1 with none.
    static int FirstSelectedRow(const QTreeWidget* list);
    template <class T = QWidget> T* Control(int id) const { return findChild<T*>(QString::number(id)); }
    // The template in the middle of a page wider than it.
    void CentreForm();

private:
    MySystemDialog* m_pSheet;
    int m_iTemplateId;
    QString m_strTabText;
    bool m_bCreated = false;
    QWidget* m_pForm = nullptr;
};
