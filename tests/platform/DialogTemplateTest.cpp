/*
 * Loads dialog template 100, looks up its controls by numeric id as the requested widget type, and
 * checks one button's pixel geometry. It also checks the dialog-unit to pixel conversions. An
 * unknown template number or control id gives null.
 */
#include "platform/DialogTemplate.h"

#include "support/QtApp.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>

TEST(DialogTemplate, LoadsTemplateByNumberWithControlsByIdAndUnitsConvert)
{
    hxtest::QtApp();
    std::unique_ptr<QWidget> dlg(hx::LoadDialogTemplate(100));
    ASSERT_TRUE(dlg);
    auto* ok = hx::DialogControl<QPushButton>(dlg.get(), 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->geometry(), QRect(270, 70, 70, 24));
    EXPECT_NE(hx::DialogControl<QLabel>(dlg.get(), 1200), nullptr);
    EXPECT_EQ(hx::DialogControl<QLabel>(dlg.get(), 9999), nullptr);
    EXPECT_EQ(hx::LoadDialogTemplate(99999), nullptr);

    // Zero dialog units must give zero pixels, so the conversion adds no offset.
    EXPECT_EQ(hx::DialogUnitsToPixelsX(4), 6);
    EXPECT_EQ(hx::DialogUnitsToPixelsY(8), 13);
    EXPECT_EQ(hx::DialogUnitsToPixelsX(0), 0);
}
