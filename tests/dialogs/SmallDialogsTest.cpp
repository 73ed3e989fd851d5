/*
 * Tests the PTZ selection dialog against the kernel state it reads in OnInitDialog. They cover
 * which of Esc, OK and Cancel it shows for the selected channel's PTZ control flag, where Cancel
 * sits, the number the field starts with, Esc's tooltip, and the result each button ends the
 * dialog with. Each test sets Kernel() fields before constructing the dialog, then calls
 * OnInitDialog and show before checking controls, since Qt reports a child as visible only once
 * its window is shown.
 */
#include "DialogFixture.h"

#include "dialogs/SmallDialogs.h"
#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace
{

class SelectPtzTest : public hxtest::DialogFixture
{
protected:
    // Looks up a control by its resource id as a button; the same lookup serves Esc, OK and
    // Cancel.
    QAbstractButton* ButtonOf(CSelectPTZDialog& d, int id)
    {
        return hx::DialogControl<QAbstractButton>(&d, id);
    }
    QLineEdit* NumberOf(CSelectPTZDialog& d)
    {
        return hx::DialogControl<QLineEdit>(&d, CSelectPTZDialog::IDC_NUMBER);
    }
};

} // namespace

TEST_F(SelectPtzTest, WithControlOffOnlyOkAndCancelShowCancelInEscsPlace)
{
    Kernel().b_SelectedChannel = 2;
    Kernel().f_PtzControl[0] = 1; // channel 1's; the dialog asks about channel 2
    Kernel().fl_DpiScale = 1.25f;
    CSelectPTZDialog d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    EXPECT_FALSE(ButtonOf(d, CSelectPTZDialog::IDC_ESC)->isVisible());
    EXPECT_TRUE(ButtonOf(d, CSelectPTZDialog::IDC_OK)->isVisible());
    // The expected rectangle holds only with fl_DpiScale at 1.25, as set above.
    EXPECT_EQ(ButtonOf(d, CSelectPTZDialog::IDC_CANCEL)->geometry(), QRect(215, 52, 122, 46));
    EXPECT_EQ(d.windowTitle(), "Select PTZ device");
    EXPECT_EQ(NumberOf(d)->text(), "1");
}

TEST_F(SelectPtzTest, WithControlOnEscEndsWithTwentyAndHasItsToolTip)
{
    Kernel().b_SelectedChannel = 1;
    Kernel().f_PtzControl[0] = 1;
    Kernel().b_PtzNumber[0] = 3;
    CSelectPTZDialog d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    QAbstractButton* esc = ButtonOf(d, CSelectPTZDialog::IDC_ESC);
    EXPECT_TRUE(esc->isVisible());
    // The field starts from the selected channel's b_PtzNumber entry, here 3.
    EXPECT_EQ(NumberOf(d)->text(), "3");
    std::string tip;
    EXPECT_TRUE(d.OnToolTipNeedText(esc, tip));
    EXPECT_EQ(tip, "Back to control center ");
    // Only Esc has a tooltip; for OK the call returns false.
    EXPECT_FALSE(d.OnToolTipNeedText(ButtonOf(d, CSelectPTZDialog::IDC_OK), tip));
    QTest::mouseClick(esc, Qt::LeftButton);
    EXPECT_EQ(d.result(), CSelectPTZDialog::ID_ESC);
}

TEST_F(SelectPtzTest, OkTakesTheTypedDigitsAndCancelEndsWithCancel)
{
    Kernel().b_SelectedChannel = 1;
    CSelectPTZDialog d;
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    hxtest::TypeInto(NumberOf(d), "4x");
    EXPECT_EQ(NumberOf(d)->text(), "4"); // digits only
    QTest::mouseClick(ButtonOf(d, CSelectPTZDialog::IDC_OK), Qt::LeftButton);
    EXPECT_EQ(d.result(), CSelectPTZDialog::ID_OK);
    // The typed digits become m_nPtzNumber once OK is accepted.
    EXPECT_EQ(d.m_nPtzNumber, 4);

    CSelectPTZDialog empty;
    ASSERT_TRUE(empty.OnInitDialog());
    empty.show();
    // With the field cleared, OK has no number to accept.
    hxtest::TypeInto(NumberOf(empty), "");
    QTest::mouseClick(ButtonOf(empty, CSelectPTZDialog::IDC_OK), Qt::LeftButton);
    EXPECT_TRUE(empty.isVisible()); // no number, no answer
    QTest::mouseClick(ButtonOf(empty, CSelectPTZDialog::IDC_CANCEL), Qt::LeftButton);
    EXPECT_EQ(empty.result(), CSelectPTZDialog::ID_CANCEL);
}
