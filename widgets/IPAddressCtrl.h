#pragma once
// An IPv4 address field: four octet boxes of 0 to 255 with dots between them.
// The address is a 32-bit value with the first octet in the high byte.
#include <QWidget>

#include <cstdint>

class QLineEdit;

class CIPAddressCtrl : public QWidget
{
    Q_OBJECT

public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    // Writes the address (a blank box counts as 0); returns the number of boxes
    // that are not blank.
    int GetAddress(uint32_t& address) const;
    uint32_t Address() const;
    bool IsBlank() const;
    void ClearAddress();
    QLineEdit* Field(int i) const { return m_fields[i]; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Arrange();
    QLineEdit* m_fields[4] = {};
};
