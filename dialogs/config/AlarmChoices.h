#pragma once
// What the alarm and event-trigger pages show alike: the alarm duration
// choices and the picture sizes of the stream's resolution code.
#include <QAbstractButton>
#include <QComboBox>
#include <QString>

#include <cstdint>

// The texts of AlarmDurationTable's choices, in its order.
inline constexpr const char* kAlarmDurationTexts[] = {"AUTO",      "3      SEC", "15    SEC",
                                                      "30    SEC", "1      MIN", "30    MIN"};

// `box` holds exactly the duration choices.
inline void FillAlarmDurations(QComboBox* box)
{
    if (!box) return;
    box->clear();
    for (const char* t : kAlarmDurationTexts)
        box->addItem(QString::fromLatin1(t));
}

// Two size labels per family of resolution codes (1-2, 3-4, 5-6).
struct SizeLabels {
    const char* first;
    const char* second;
};

// Labels the two radios by `code`; other codes keep their template texts.
inline void LabelBySize(uint8_t code, const SizeLabels (&families)[3], QAbstractButton* first,
                        QAbstractButton* second)
{
    if (code < 1 || code > 6) return;
    const SizeLabels& l = families[(code - 1) / 2];
    if (first) first->setText(QString::fromLatin1(l.first));
    if (second) second->setText(QString::fromLatin1(l.second));
}
