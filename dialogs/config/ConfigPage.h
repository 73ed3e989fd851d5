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

class CAppKernelObject;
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
    int TemplateId() const { return m_iTemplateId; }
    const QString& TabText() const { return m_strTabText; }

protected:
    static CAppKernelObject* Kernel();
    // Template IDD as the page's body, at the page's top left; nullptr when missing.
    QWidget* LoadTemplate();
    void PlaceOver(QWidget* control, int id);
    template <class T = QWidget> T* Control(int id) const { return findChild<T*>(QString::number(id)); }

private:
    MySystemDialog* m_pSheet;
    int m_iTemplateId;
    QString m_strTabText;
    bool m_bCreated = false;
};
