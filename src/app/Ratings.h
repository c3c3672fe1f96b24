// Rating names: the Ratings setting holds entries made of a value in
// decimal, " - " and a name ("2 - Interesting"), in ascending order of value.
// These two conversions turn an entry into its value and a record's rating
// value into a position in the list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The characters before the first blank of the entry, read as a decimal
// integer; 0 when the entry has no blank or those characters are not one.
int32_t RatingValue(const QByteArray &entry);
int32_t RatingValue(const QString &entry);

// The position of a rating value in the list: walking down from the last
// entry while the value is below the entry's value, never comparing entry 0.
// A value between two entries gives the lower one, a value below all of them
// 0, a value above all of them the last position; -1 for an empty list.
int32_t RatingIndex(int32_t value, const QList<QByteArray> &ratings);
// The same over the Ratings setting.
int32_t RatingIndex(int32_t value);
