// What a failed comparison of Qt values prints: the values as a reader knows
// them, never their bytes.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace
{

// Each pair holds what googletest prints for a Qt value and the text a reader should see. The loop
// compares strings, so a failure shows both forms side by side.
TEST(FailurePrint, QtValuesReadAsWhatTheyHold)
{
    using ::testing::PrintToString;
    const struct {
        std::string printed, expected;
    } cases[] = {
        {PrintToString(QString("WEST GATE")), "\"WEST GATE\""},
        {PrintToString(QString::fromUtf8("caf\xc3\xa9\n")), PrintToString(std::string("caf\xc3\xa9\n"))},
        {PrintToString(QString()), "\"\""},
        {PrintToString(QStringList{"admin", "three"}), "{ \"admin\", \"three\" }"},
        {PrintToString(QColor(0x33, 0x44, 0x55)), "#334455"},
        {PrintToString(QColor(0x33, 0x44, 0x55, 0x80)), "#80334455"},
        {PrintToString(QColor()), "invalid colour"},
        {PrintToString(QPoint(10, -5)), "(10, -5)"},
        {PrintToString(QSize(722, 776)), "722x776"},
        {PrintToString(QRect(40, 30, 722, 680)), "(40, 30) 722x680"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.printed, c.expected);
}

} // namespace
